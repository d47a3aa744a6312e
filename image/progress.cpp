// The process-wide progress reporter, interrupt check and interrupted flag.
#include "image/progress.h"

namespace {

// Borrowed: nothing here deletes the reporter, so it must outlive its installation.
ProgressReporter* g_reporter = nullptr;
InterruptCheck g_interrupt_check = nullptr;
int g_interrupted = 0;

}  // namespace

void SetProgressReporter(ProgressReporter* reporter) { g_reporter = reporter; }

ProgressReporter* GetProgressReporter() { return g_reporter; }

void SetInterruptCheck(InterruptCheck check) { g_interrupt_check = check; }

void ReportProgress(float fraction) {
  if (g_reporter != nullptr) g_reporter->Report(fraction);
  // The flag is only ever raised here. Later polls that return something else leave it at 1 until
  // SetInterrupted changes it.
  if (g_interrupt_check != nullptr && g_interrupt_check() == 1) g_interrupted = 1;
}

bool ProgressIsObserved() { return g_reporter != nullptr || g_interrupt_check != nullptr; }

int IsInterrupted() { return g_interrupted; }

void SetInterrupted(int value) { g_interrupted = value; }
