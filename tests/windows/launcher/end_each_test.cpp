// Linked into each launcher test program: the program runs in its job from before main, and
// whatever a test started is ended when that test is over (see test_support.h).
#include <windows.h>
// tlhelp32.h needs windows.h first.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "test_support.h"

namespace {

// The program file name of each running process, by id.
std::map<DWORD, std::wstring> process_names() {
  std::map<DWORD, std::wstring> names;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
    names[entry.th32ProcessID] = entry.szExeFile;
  }
  CloseHandle(snapshot);
  return names;
}

// Ends what each test started, once the test is over, whether it passed or not, and names what
// it had to end. Wine's console host (conhost.exe) of a console child that has just ended is
// ended without a word: it would have gone by itself.
class EndWhatEachTestStarted final : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& test) override {
    std::map<DWORD, std::wstring> names = process_names();
    std::string left;
    std::size_t count = 0;
    for (DWORD pid : end_processes_of_this_program()) {
      const std::wstring& name = names[pid];
      if (CompareStringOrdinal(name.c_str(), -1, L"conhost.exe", -1, TRUE) == CSTR_EQUAL) continue;
      left += " " + narrow(name) + " (" + std::to_string(pid) + ")";
      ++count;
    }
    if (count == 0) return;
    std::printf("[ clean-up ] %s.%s left %zu process(es) running, now ended:%s\n",
                test.test_suite_name(), test.name(), count, left.c_str());
    std::fflush(stdout);
  }
};

// Joins the job before main, so that nothing the program starts runs outside it.
const bool program_job_ready = [] {
  enter_program_job();
  ::testing::UnitTest::GetInstance()->listeners().Append(new EndWhatEachTestStarted);
  return true;
}();

}  // namespace
