/*
 * Opens a file dialog and hands the picked name to a callback later, as the function returns
 * before the user has chosen.
 */
#include "platform/report/TfrFileDialog.h"

#include "platform/base/Exception.h"
#include "platform/ui/TMessageBoxService.h"

#include <QFileDialog>

void AskFileName(QWidget *parent, const QString &title, const QString &folder, const QString &filter,
                 const QString &suffix, const QString &caption, std::function<void(const QString &)> chosen) {
  auto *dialog = new QFileDialog(parent, title, folder, filter);
  if (suffix.isEmpty()) {
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
  } else {
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(suffix);
  }
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The callback and caption are kept in the lambda to outlive this call. With parent as the
  // context, nothing is called once parent is destroyed.
  QObject::connect(dialog, &QFileDialog::fileSelected, parent, [caption, chosen = std::move(chosen)](const QString &file) {
    try {
      // An exception must not leave a slot into Qt's event loop.
      chosen(file);
    } catch (const Exception &e) {
      TMessageBoxService::Show(QStringLiteral("详细：") + e.Message(), caption, TMsgIcon::Warning);
    }
  });
  dialog->open();
}
