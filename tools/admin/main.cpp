/*
 * Starts the admin tool: hands the arguments, without the program name, to RunAdmin and returns
 * its status as the exit code.
 */
#include "platform/secret/CoreDumps.h"
#include "tools/admin/TAdminCommand.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[]) {
  DisableCoreDumps();
  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  QTextStream err(stderr);
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  const int status = RunAdmin(arguments, out, err);
  out.flush();
  err.flush();
  return status;
}
