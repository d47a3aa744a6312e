// Process-wide progress and interruption hooks of the image library.
#pragma once

class ProgressReporter {
 public:
  virtual ~ProgressReporter() = default;
  virtual void Report(float fraction) = 0;
};

typedef int (*InterruptCheck)();

void SetProgressReporter(ProgressReporter* reporter);
ProgressReporter* GetProgressReporter();
void SetInterruptCheck(InterruptCheck check);

// Passes the fraction to the installed reporter, then polls the interrupt check
// (a result of exactly 1 sets the interrupted flag). Never stops the caller.
void ReportProgress(float fraction);

int IsInterrupted();
void SetInterrupted(int value);
