// plexor.exe: the window program on Windows.
//
// In order: the arguments (--version answers and ends; one not taken: the usage in a box,
// exit code 2), the drive table from "--drive X=DIR" or PLEXOR_DRIVES (a bad mapping: a
// warning box quoting it), the single-instance marker (another instance holds it: that
// instance is asked to bring its window to the front, and this one ends), the crash dump
// filter, logging ("-log=LEVEL"), a reference on the index library (it does not load: an
// error box), the common controls and COM for the taskbar, then the main window until it
// is closed. The reference and the marker are given back after the window is gone.
#include <windows.h>
#include <objbase.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "app/crash_dump.h"
#include "app/drive_options.h"
#include "app/logging.h"
#include "app/program_path.h"
#include "app/single_instance.h"
#include "app/version.h"
#include "index/library_reference.h"
#include "index/task_error.h"
#include "platform/text.h"
#include "winui/CMainDialog.h"
#include "winui/CRegistrySettings.h"
#include "winui/win_controls.h"

using winui::W;

namespace {

const char16_t* const kWindowTitle = u"Quillon游戏同步工具";

std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  int count = 0;
  if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i)
      args.push_back(platform::ToUtf8(reinterpret_cast<const char16_t*>(argv[i])));
    LocalFree(argv);
  }
  return args;
}

// Writes to the standard output the program was given (a console or a pipe), if any.
void Print(const std::string& text) {
  AttachConsole(ATTACH_PARENT_PROCESS);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  if (out && out != INVALID_HANDLE_VALUE)
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void Box(const std::u16string& text, UINT icon) {
  MessageBoxW(nullptr, W(text), W(kWindowTitle), MB_OK | icon);
}

// Built during static initialisation, so that a crash before WinMain still leaves a dump.
struct CrashFilter {
  CrashFilter() { app::InstallCrashDumpFilter(); }
} theCrashFilter;

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const std::vector<std::string> args = Arguments();
  for (const std::string& arg : args) {
    if (arg == "--version") {
      Print("plexor " + app::GetFileVersionText(app::ExecutablePath()) + "\n");
      return 0;
    }
  }
  std::string unknown;
  if (!app::ArgumentsAccepted(args, unknown)) {
    std::string text;
    if (unknown != "--help" && unknown != "-h" && unknown != "-?")
      text = "不认识的参数: " + unknown + "\n";
    Box(platform::FromUtf8(text + app::kUsage), MB_ICONWARNING);
    return 2;
  }
  std::string error;
  if (!app::ConfigureDrivesFromArguments(args, std::getenv("PLEXOR_DRIVES"), error)) {
    Box(platform::FromUtf8(error), MB_ICONWARNING);
    return 1;
  }

  // Only the marker's existence matters; it goes when this function returns or the
  // process ends in any way.
  app::SingleInstance single;
  if (single.result() == app::SingleInstance::Result::kAlreadyRunning) {
    // The user asked for the window: the running instance shows its own.
    app::SingleInstance::AskFirstToShow();
    return 0;
  }

  app::InstallCrashDumpFilter();
  const bool logging = app::SetupLogging(args, app::ExecutablePath()) != spdlog::level::off;
  spdlog::info("plexor.exe starts");

  // Held until the window and its workers are gone.
  IndexLibraryReference library;
  if (!library.loaded()) {
    Box(IndexLibraryMissingText(), MB_ICONERROR);
    return 1;
  }

  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES |
                                                      ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS |
                                                      ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    CRegistrySettings settings;
    CMainDialog dialog(instance, settings);
    if (logging)
      dialog.Presenter().SetLogFolder(platform::FromUtf8(app::DataFolder(app::ExecutablePath())));
    if (dialog.Create()) {
      auto request = reinterpret_cast<HANDLE>(single.request_handle());
      dialog.Run(single.request_handle() == -1 ? nullptr : request,
                 [&single] { return single.TakeRequest(); });
    }
  }  // stops the scan worker and the sync manager, waiting for them
  if (SUCCEEDED(com)) CoUninitialize();
  spdlog::info("plexor.exe ends");
  spdlog::shutdown();
  return 0;
}
