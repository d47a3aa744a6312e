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

// Installs `reporter` (null: none) for its scope and puts back the one installed
// before, also when the scope ends by an exception.
class ProgressScope {
 public:
  explicit ProgressScope(ProgressReporter* reporter) : before_(GetProgressReporter()) {
    SetProgressReporter(reporter);
  }
  ~ProgressScope() { SetProgressReporter(before_); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  ProgressReporter* before_;
};
void SetInterruptCheck(InterruptCheck check);

// Passes the fraction to the installed reporter, then polls the interrupt check
// (a result of exactly 1 sets the interrupted flag). Never stops the caller.
void ReportProgress(float fraction);
// True while a reporter or an interrupt check is installed: only then does a
// call of ReportProgress do anything.
bool ProgressIsObserved();

int IsInterrupted();
void SetInterrupted(int value);
