"""The one error a farm job raises."""


class FarmError(Exception):
    """A farm job that cannot be done; the message says why. `usage`: the options
    or the command line were at fault (exit status 2 on the command line)."""

    def __init__(self, message: str, usage: bool = False) -> None:
        super().__init__(message)
        self.usage = usage


def _is_control(code: int) -> bool:
    return code < 0x20 or 0x7f <= code <= 0x9f


_ESCAPES = {"\n": "\\n", "\r": "\\r", "\t": "\\t", '"': '\\"', "\\": "\\\\"}


def _escaped(character: str) -> str:
    if character in _ESCAPES:
        return _ESCAPES[character]
    code = ord(character)
    if not _is_control(code):
        return character
    # As the program's own messages show them: the bytes of the character.
    return "".join("\\x%02x" % byte for byte in character.encode("utf-8", "surrogateescape"))


def shown_name(name: str) -> str:
    """A name (a file, a folder, an address) as the farm's messages show it: as
    it is when printable, else in double quotes with its control characters
    escaped, as tavrin-blur shows names, so that no name can move the cursor or
    forge a message line of its own."""
    if not any(_is_control(ord(character)) for character in name):
        return name
    return '"' + "".join(_escaped(character) for character in name) + '"'
