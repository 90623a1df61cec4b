#include "app/CPlexorApp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QIcon>
#include <QMessageBox>
#include <QString>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "app/crash_dump.h"
#include "app/logging.h"
#include "app/program_path.h"
#include "app/single_instance.h"
#include "index/index_library.h"
#include "platform/drives.h"
#include "ui/CPlexorDlg.h"
#include "ui/MessageBox.h"

namespace {

const char* const kCaption = "游戏同步工具";
const char* const kIndexLibraryFailure =
    "加载 zarquin64.dll 失败！请在Quillon目录下运行。\r\n点击[确定]退出程序。";

// The "--drive X=DIR" and "--drive=X=DIR" options; everything else is left alone.
std::vector<std::string> DriveOptions(const std::vector<std::string>& args, std::string& error) {
  std::vector<std::string> specs;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--drive") {
      if (i + 1 >= args.size()) {
        error = "--drive needs a value X=DIR";
        return {};
      }
      specs.push_back(args[++i]);
    } else if (args[i].rfind("--drive=", 0) == 0) {
      specs.push_back(args[i].substr(8));
    }
  }
  return specs;
}

}  // namespace

CPlexorApp::CPlexorApp() { app::InstallCrashDumpFilter(); }

CPlexorApp::~CPlexorApp() = default;

bool CPlexorApp::InitInstance(int& argc, char** argv) {
  // The arguments as given, before Qt takes out its own options.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  // Platform set-up.
  if (qApp == nullptr) m_ownApplication = std::make_unique<QApplication>(argc, argv);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/plexor.png")));
  // Qt's own texts (the buttons of message boxes) in Chinese, like the rest of the window.
  if (m_translator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                        QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&m_translator);
  std::string error;
  std::vector<std::string> specs = DriveOptions(args, error);
  if (error.empty()) platform::ConfigureDrives(specs, std::getenv("PLEXOR_DRIVES"), error);
  if (!error.empty()) {
    CMessageBox::Show(nullptr, QMessageBox::Warning, QString::fromUtf8(kCaption),
                      QString::fromStdString(error), QMessageBox::Ok);
    return false;
  }
  QCoreApplication::setOrganizationName(QStringLiteral("vrt.plexor"));

  // Only the marker's existence matters; it goes when this function returns or the
  // process ends in any way.
  app::SingleInstance instance;
  if (instance.result() == app::SingleInstance::Result::kAlreadyRunning) return false;

  app::InstallCrashDumpFilter();
  app::SetupLogging(args, app::ExecutablePath());
  spdlog::info("CPlexorApp::InitInstance");

  if (LoadIndexLibrary() != 0) {
    CMessageBox::Show(nullptr, QMessageBox::Critical, QString(),
                      QString::fromUtf8(kIndexLibraryFailure), QMessageBox::Ok);
    return false;
  }
  {
    auto dialog = std::make_unique<CPlexorDlg>();
    dialog->exec();
    ReleaseIndexLibrary();
    dialog.reset();  // stops the scan worker and the sync manager, waiting for them
  }
  return false;
}

int CPlexorApp::ExitInstance() {
  m_ownApplication.reset();
  spdlog::shutdown();
  return 0;
}
