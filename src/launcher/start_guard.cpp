#include "start_guard.h"

#include <cstring>

namespace {

bool SetJobLimits(HANDLE job, DWORD limitFlags) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
  std::memset(&limits, 0, sizeof(limits));
  limits.BasicLimitInformation.LimitFlags = limitFlags;
  return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)) != FALSE;
}

}  // namespace

StartGuard::~StartGuard() {
  // The launcher is in the job too: closing it armed would end the launcher.
  Lift(nullptr);
}

void StartGuard::Arm() {
  // Not inheritable: a handle in the game would keep the job open.
  job_ = CreateJobObjectA(nullptr, nullptr);
  if (job_ == nullptr) return;
  if (!SetJobLimits(job_, JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE)) {
    CloseHandle(job_);
    job_ = nullptr;
    return;
  }
  // Jobs nest from Windows 8 on. On Windows 7 this fails when a job holds
  // the launcher already; a job that lets its processes' children out
  // silently still leaves the game free to be enlisted after its creation.
  launcherInJob_ = AssignProcessToJobObject(job_, GetCurrentProcess()) != FALSE;
}

bool StartGuard::Enlist(HANDLE process) {
  if (job_ == nullptr) return false;
  if (launcherInJob_) return true;
  return AssignProcessToJobObject(job_, process) != FALSE;
}

void StartGuard::Lift(HANDLE game) {
  if (job_ == nullptr) return;
  // Silent breakaway: the game's own children start outside the job, as
  // they would without the launcher's guard.
  if (!SetJobLimits(job_, JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK) && game != nullptr) {
    // Still armed: a handle in the game keeps the job open while it runs.
    HANDLE ignored = nullptr;
    DuplicateHandle(GetCurrentProcess(), job_, game, &ignored, 0, FALSE, DUPLICATE_SAME_ACCESS);
  }
  CloseHandle(job_);
  job_ = nullptr;
}
