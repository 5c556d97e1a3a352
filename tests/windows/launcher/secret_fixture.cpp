// Writes a data-protection blob for the current user, as the core writes the install secret:
//   secret_fixture <out-file> <plain text in hex> <entropy text> [describe <n>]
// The optional description of n characters is stored in the blob and changes its size,
// which lets a test reach a given file length with a valid blob.
#include <windows.h>
// wincrypt.h needs windows.h first.
#include <wincrypt.h>

#include <cwchar>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 6) return 2;
  std::vector<BYTE> plain;
  for (const wchar_t* p = argv[2]; p[0] != L'\0' && p[1] != L'\0'; p += 2) {
    wchar_t pair[3] = {p[0], p[1], L'\0'};
    plain.push_back(static_cast<BYTE>(std::wcstoul(pair, nullptr, 16)));
  }
  std::string entropy_text;
  for (const wchar_t* p = argv[3]; *p != L'\0'; ++p) entropy_text += static_cast<char>(*p);
  std::wstring description;
  if (argc == 6 && std::wstring(argv[4]) == L"describe") {
    description.assign(std::wcstoul(argv[5], nullptr, 10), L'd');
  }

  DATA_BLOB input{static_cast<DWORD>(plain.size()), plain.data()};
  DATA_BLOB entropy{static_cast<DWORD>(entropy_text.size()),
                    reinterpret_cast<BYTE*>(entropy_text.data())};
  DATA_BLOB output{};
  if (!CryptProtectData(&input, description.empty() ? nullptr : description.c_str(), &entropy,
                        nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
    return 3;
  }
  HANDLE f = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return 4;
  DWORD written = 0;
  BOOL ok = WriteFile(f, output.pbData, output.cbData, &written, nullptr);
  CloseHandle(f);
  LocalFree(output.pbData);
  return ok && written == output.cbData ? 0 : 5;
}
