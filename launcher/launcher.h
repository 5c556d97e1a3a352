// Tovik.exe: the entry program that checks the home folder and starts the core's runtime.
#pragma once

#include <windows.h>

#include <cstddef>

inline constexpr std::size_t path_capacity = 520;
inline constexpr std::size_t command_line_capacity = 32768;

// Process-wide state, filled during start-up and kept until the process ends.
extern wchar_t resources_dir[path_capacity];
extern wchar_t home_dir[path_capacity];
extern LONG console_attached;
extern wchar_t runtime_command_line[command_line_capacity];
extern wchar_t mcp_command_line[command_line_capacity];

// Start-up, home check and dispatch; the result is the process exit code.
DWORD launcher_main();

// Writes the bytes to standard error with one WriteFile call when the launcher has that
// handle; nothing otherwise.
void write_message(const char* bytes, DWORD length);

// Children of the core runtime.
bool build_runtime_command_line(const wchar_t* program, int count, const wchar_t* const* arguments,
                                wchar_t* program_path, wchar_t* line);
HANDLE start_runtime_child(const wchar_t* program, int count, const wchar_t* const* arguments,
                           HANDLE job);
DWORD wait_for_exit_code(HANDLE process);
HANDLE create_kill_on_close_job();

DWORD run_open();
DWORD run_cli(int count, const wchar_t* const* arguments);
DWORD run_background();
DWORD run_mcp();
