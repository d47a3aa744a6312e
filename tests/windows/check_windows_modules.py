#!/usr/bin/python3
"""Checks the cross-built Windows modules and host program against the Linux build.

    check_windows_modules.py LINUX_BUILD WIN32_BUILD WIN64_BUILD

Reads each TavrinMotionBlur.aex as a PE file (the "PIPL" resource and its
properties, the one export, the DLLs it imports), then runs tavrin-frames.exe
under wine in a prefix of its own (made here, removed afterwards) and compares
the pixels it renders through each module with the Linux module's, rendered by
the Linux build of tavrin-frames. Builds nothing."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import pefile

from png_rgba import read_png
from test_sequences import SEQUENCES, write_sequence

LINUX, WIN32, WIN64 = (os.path.abspath(path) for path in sys.argv[1:4])
BUILDS = {"win32": WIN32, "win64": WIN64}
MACHINES = {"win32": 0x14C, "win64": 0x8664}  # IMAGE_FILE_MACHINE_I386, _AMD64
ENTRY_KEYS = {"win32": b"wx86", "win64": b"8664"}
# Windows' own DLLs; a DLL of the compiler's (libstdc++, libgcc, winpthread)
# would have to be shipped beside the module.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "shell32.dll",
               "ole32.dll", "ws2_32.dll", "bcrypt.dll"}
QUALITIES = ("high", "low")


def module_path(build):
    return os.path.join(BUILDS[build], "TavrinMotionBlur.aex")


def program_path(build):
    return os.path.join(BUILDS[build], "frames", "tavrin-frames.exe")


def property_list_resource(pe):
    """[(type name, id, language, bytes)] of every resource of type PIPL."""
    found = []
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.name is None or str(kind.name) != "PIPL":
            continue
        for entry in kind.directory.entries:
            for language in entry.directory.entries:
                data = language.data.struct
                found.append((str(kind.name), entry.id, language.id,
                              pe.get_data(data.OffsetToData, data.Size)))
    return found


def decode_properties(resource):
    """The list's (vendor, key, id, data) in order, from the Windows resource bytes."""
    prefix, version, count = struct.unpack_from("<HII", resource, 0)
    assert (prefix, version) == (1, 0), (prefix, version)
    at, properties = 10, []
    for _ in range(count):
        vendor, key, number, length = struct.unpack_from("<4s4sII", resource, at)
        data = resource[at + 16:at + 16 + length]
        # Four-character codes are little-endian numbers: reversed in memory.
        properties.append((vendor[::-1], key[::-1], number, data))
        at += 16 + length + (4 - length % 4) % 4
    assert at == len(resource), "bytes after the last property"
    return properties


def expected_properties(entry_key):
    def pascal(text, zeros=0):
        return bytes([len(text) + zeros]) + text + bytes(zeros)
    return [(b"kind", b"eFKT"[::-1]), (b"name", pascal(b"Tavrin Motion Blur ", 4)),
            (b"catg", pascal(b"Corvane Plug-ins")), (entry_key, b"main" + bytes(4)),
            (b"ePVR", struct.pack("<HH", 2, 2)), (b"eSVR", struct.pack("<HH", 12, 2)),
            (b"eVER", struct.pack("<I", 0x00098000)), (b"eINF", struct.pack("<H", 0)),
            (b"eGLO", struct.pack("<I", 0x12)), (b"eMNA", pascal(b"Velt Motion Blur ", 4)),
            (b"aeFL", struct.pack("<I", 0))]


def imported_dlls(path):
    pe = pefile.PE(path)
    return sorted(entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT)


class PeFileTest(unittest.TestCase):
    def test_property_list_is_a_pipl_resource_with_the_eleven_properties(self):
        for build, entry_key in ENTRY_KEYS.items():
            with self.subTest(build=build):
                resources = property_list_resource(pefile.PE(module_path(build)))
                self.assertEqual([r[:3] for r in resources], [("PIPL", 16000, 1033)])
                properties = decode_properties(resources[0][3])
                print("%s: %d properties, entry in '%s'" %
                      (build, len(properties), properties[3][1].decode()))
                self.assertEqual({(vendor, number) for vendor, _, number, _ in properties},
                                 {(b"8BIM", 0)})
                self.assertEqual([(key, data) for _, key, _, data in properties],
                                 expected_properties(entry_key))

    def test_the_two_modules_differ_only_in_the_entry_key(self):
        lists = [property_list_resource(pefile.PE(module_path(b)))[0][3] for b in BUILDS]
        differing = [i for i, (a, b) in enumerate(zip(*lists)) if a != b]
        print("32- and 64-bit resources differ at bytes %s: %r against %r" %
              (differing, lists[0][110:114], lists[1][110:114]))
        self.assertEqual(len(lists[0]), len(lists[1]))
        self.assertEqual(differing, [110, 111, 112, 113])

    def test_module_exports_main_alone_for_its_processor(self):
        for build, machine in MACHINES.items():
            with self.subTest(build=build):
                pe = pefile.PE(module_path(build))
                self.assertTrue(pe.is_dll())
                self.assertEqual(pe.FILE_HEADER.Machine, machine)
                self.assertEqual([s.name for s in pe.DIRECTORY_ENTRY_EXPORT.symbols], [b"main"])

    def test_module_and_program_need_only_windows_dlls(self):
        for build in BUILDS:
            for path in (module_path(build), program_path(build)):
                with self.subTest(path=path):
                    dlls = imported_dlls(path)
                    print("%s imports %s" % (os.path.relpath(path, os.path.dirname(WIN32)), dlls))
                    self.assertLessEqual(set(dlls), SYSTEM_DLLS)


class Finished:
    def __init__(self, returncode, stdout, stderr):
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr


def run(command, environment=None, check=True, timeout=300):
    """Runs `command` with its output in files, not pipes: the wine server it may
    start lives on and would hold a pipe open."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        returncode = subprocess.run(command, env=environment, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err, timeout=timeout).returncode
        out.seek(0)
        err.seek(0)
        result = Finished(returncode, out.read(), err.read())
    if check and result.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (command, result.returncode, result.stderr))
    return result


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def first_difference(expected, actual):
    """None when both PNG files hold the same pixels, else what differs."""
    (width, height, a), (actual_width, actual_height, b) = read_png(expected), read_png(actual)
    if (width, height) != (actual_width, actual_height):
        return "sizes %dx%d and %dx%d" % (width, height, actual_width, actual_height)
    for i in range(0, len(a), 4):
        if a[i:i + 4] != b[i:i + 4]:
            return "first differing pixel (%d, %d): %r against %r" % (
                i // 4 % width, i // 4 // width, tuple(a[i:i + 4]), tuple(b[i:i + 4]))
    return None


def initialise_prefix(prefix):
    """Makes the wine prefix `prefix` and returns its environment, or raises with
    what wineboot printed. wineboot runs first on a prefix no server holds yet,
    with wine's error messages on, and is waited for to the end (its server quits
    a few seconds after its last process); only then does a server start that
    stays up between the runs. Whatever stops the set-up stops its server too."""
    wine = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", DISPLAY="",
                WINEDLLOVERRIDES="mscoree,mshtml=")
    booting = dict(wine, WINEDEBUG="err+all")
    os.makedirs(prefix)
    try:
        run(["wineboot", "--init"], booting)
        run(["wineserver", "-w"], wine)
        run(["wineserver", "-p"], wine)
    except Exception:
        run(["wineserver", "-k"], wine, check=False)
        raise
    return wine


def made_prefix(folder, attempts=2):
    """An initialised prefix in `folder`. Making one once failed at once on this
    project's CI (wineboot could not load kernel32.dll into the half-made prefix)
    and passed on every rerun, so a failed prefix is reported and a fresh one
    tried; a second failure fails the tests."""
    for attempt in range(1, attempts + 1):
        prefix = os.path.join(folder, "prefix-%d" % attempt)
        try:
            return initialise_prefix(prefix)
        except AssertionError as failure:
            if attempt == attempts:
                raise
            print("wine prefix %d failed, trying a fresh one: %s" % (attempt, failure))
            shutil.rmtree(prefix, ignore_errors=True)


class WineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tavrin-wine-")
        # Runs even when this set-up fails, which tearDownClass would not.
        cls.addClassCleanup(cls.remove_prefix)
        cls.wine = None
        started = time.monotonic()
        cls.wine = made_prefix(cls.folder)
        print("wine prefix made in %.1f s" % (time.monotonic() - started))
        cls.inputs = {name: write_sequence(cls.folder, name) for name in SEQUENCES}
        cls.references = {}
        for name in SEQUENCES:
            for quality in QUALITIES:
                cls.references[name, quality] = cls.render_linux(name, quality)

    @classmethod
    def remove_prefix(cls):
        if cls.wine is not None:
            run(["wineserver", "-k"], cls.wine, check=False)
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def output_folder(cls, label):
        folder = os.path.join(cls.folder, "out", label)
        os.makedirs(folder, exist_ok=True)
        return folder

    @classmethod
    def render_linux(cls, name, quality):
        folder = cls.output_folder("linux-%s-%s" % (name, quality))
        run([os.path.join(LINUX, "frames", "tavrin-frames"),
             os.path.join(LINUX, "TavrinMotionBlur.so"), cls.inputs[name],
             os.path.join(folder, "%04d.png"), "--quality", quality])
        return folder

    def render_wine(self, build, name, quality, module=None, settings=None, check=True,
                    options=(), timeout=300):
        label = "%s-%s-%s-%s%s" % (build, name, quality, "-".join(sorted(settings or {})),
                                   "".join(options))
        folder = self.output_folder(label)
        environment = dict(self.wine, **(settings or {}))
        result = run(["wine", program_path(build), windows_path(module or module_path(build)),
                      windows_path(self.inputs[name]), windows_path(folder + "/%04d.png"),
                      "--quality", quality] + list(options), environment, check, timeout)
        return folder, result

    def assert_same_pixels(self, name, quality, folder):
        frames = SEQUENCES[name][2]
        reference = self.references[name, quality]
        for index in range(frames):
            expected = os.path.join(reference, "%04d.png" % index)
            actual = os.path.join(folder, "%04d.png" % index)
            self.assertTrue(os.path.exists(actual), actual)
            self.assertIsNone(first_difference(expected, actual), "frame %d" % index)
        # The reference itself is blurred: a later frame differs from its input.
        source = self.inputs[name].replace("%04d", "%04d" % (frames - 1))
        self.assertIsNotNone(first_difference(source, os.path.join(reference, "%04d.png" %
                                                                    (frames - 1))))

    def test_both_modules_render_the_linux_pixels(self):
        for build in BUILDS:
            for name in SEQUENCES:
                for quality in QUALITIES:
                    with self.subTest(build=build, sequence=name, quality=quality):
                        folder, _ = self.render_wine(build, name, quality)
                        self.assert_same_pixels(name, quality, folder)

    def test_thread_counts_and_the_portable_path_render_the_same_pixels(self):
        for build in BUILDS:
            for settings in ({"TAVRIN_THREADS": "1"}, {"TAVRIN_THREADS": "3"},
                             {"TAVRIN_PORTABLE": "1"}):
                with self.subTest(build=build, settings=settings):
                    folder, _ = self.render_wine(build, "odd_size", "high", settings=settings)
                    self.assert_same_pixels("odd_size", "high", folder)

    def test_a_host_may_quit_without_the_set_down_commands(self):
        # The module is unloaded and the process ends with the workers running:
        # neither may wait for them (a hang ends in subprocess.TimeoutExpired).
        for build in BUILDS:
            with self.subTest(build=build):
                folder, _ = self.render_wine(build, "odd_size", "high", options=("--no-set-down",),
                                             settings={"TAVRIN_THREADS": "4"}, timeout=60)
                self.assert_same_pixels("odd_size", "high", folder)

    def test_host_takes_the_entry_point_from_the_property_list(self):
        # A copy of the 64-bit module whose resource (not the copy of the list
        # in its data) names the entry in 'wx86', or names another function.
        pe = pefile.PE(module_path("win64"))
        resource = [e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries
                    if str(e.name) == "PIPL"][0].directory.entries[0].directory.entries[0]
        offset = pe.get_offset_from_rva(resource.data.struct.OffsetToData)
        for what, patch_at, patch, message in (
                ("entry for the other processor", 110, b"68xw", "no entry point for this processor"),
                ("another entry name", 122, b"xain", "has no entry 'xain'")):
            with self.subTest(what=what):
                image = bytearray(pe.__data__)
                image[offset + patch_at:offset + patch_at + 4] = patch
                patched = os.path.join(self.folder, "patched.aex")
                with open(patched, "wb") as out:
                    out.write(image)
                _, result = self.render_wine("win64", "moving", "high", module=patched, check=False)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)

    def test_host_refuses_a_module_for_the_other_processor(self):
        _, result = self.render_wine("win64", "moving", "high", module=module_path("win32"),
                                     check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot load effect module", result.stderr)

    def test_interface_sizes_differ_only_through_pointers(self):
        def sizes(command, environment=None):
            lines = run(command + ["--interface-layout"], environment).stdout.split("\n")
            return dict(line.rsplit(" ", 1) for line in lines if line)
        linux = sizes([os.path.join(LINUX, "frames", "tavrin-frames")])
        windows = {b: sizes(["wine", program_path(b)], self.wine) for b in BUILDS}
        print("%-22s %12s %6s %6s" % ("", "linux-x86_64", "win32", "win64"))
        for name in linux:
            print("%-22s %12s %6s %6s" % (name, linux[name], windows["win32"][name],
                                          windows["win64"][name]))
        self.assertEqual((linux["long"], windows["win32"]["long"], windows["win64"]["long"]),
                         ("8", "4", "4"))
        del linux["long"], windows["win64"]["long"]
        self.assertEqual(windows["win64"], linux)
        self.assertEqual(windows["win32"]["void*"], "4")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
