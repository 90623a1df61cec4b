#include "app/CPlexorApp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QString>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "app/crash_dump.h"
#include "app/drive_options.h"
#include "app/logging.h"
#include "app/program_path.h"
#include "app/single_instance.h"
#include "index/library_reference.h"
#include "index/task_error.h"
#include "ui/CPlexorDlg.h"
#include "ui/MessageBox.h"

namespace {

// The main window's own title: every box shown before the window exists carries it.
const char* const kWindowTitle = "Quillon游戏同步工具";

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
  if (!app::ConfigureDrivesFromArguments(args, std::getenv("PLEXOR_DRIVES"), error)) {
    CMessageBox::Show(nullptr, QMessageBox::Warning, QString::fromUtf8(kWindowTitle),
                      QString::fromStdString(error), QMessageBox::Ok);
    return false;
  }
  QCoreApplication::setOrganizationName(QStringLiteral("vrt.plexor"));

  // Only the marker's existence matters; it goes when this function returns or the
  // process ends in any way.
  app::SingleInstance instance;
  if (instance.result() == app::SingleInstance::Result::kAlreadyRunning) {
    // The user asked for the window: the running instance shows its own.
    app::SingleInstance::AskFirstToShow();
    return false;
  }

  app::InstallCrashDumpFilter();
  const bool logging = app::SetupLogging(args, app::ExecutablePath()) != spdlog::level::off;
  spdlog::info("CPlexorApp::InitInstance");

  // Held until the window and its workers are gone.
  IndexLibraryReference library;
  if (!library.loaded()) {
    CMessageBox::Show(nullptr, QMessageBox::Critical, QString(),
                      QString::fromStdU16String(IndexLibraryMissingText()), QMessageBox::Ok);
    return false;
  }
  {
    auto dialog = std::make_unique<CPlexorDlg>();
    if (logging)
      dialog->SetLogFolder(QString::fromStdString(app::DataFolder(app::ExecutablePath())));
    std::unique_ptr<QSocketNotifier> requests;
    if (instance.request_fd() >= 0) {
      requests = std::make_unique<QSocketNotifier>(instance.request_fd(), QSocketNotifier::Read);
      QObject::connect(requests.get(), &QSocketNotifier::activated, dialog.get(),
                       [&instance, window = dialog.get()] {
                         if (instance.TakeRequest()) window->BringToFront();
                       });
    }
    dialog->exec();
    requests.reset();
    dialog.reset();  // stops the scan worker and the sync manager, waiting for them
  }
  return false;
}

int CPlexorApp::ExitInstance() {
  m_ownApplication.reset();
  spdlog::shutdown();
  return 0;
}
