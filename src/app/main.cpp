#include "platform/logging.h"

#include "buildinfo.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTextStream>

Q_LOGGING_CATEGORY(lcMain, "QuilletMain", QtWarningMsg)

int main(int argc, char *argv[])
{
    Logging::install();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvel Orvix"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVIX_VERSION));
    qCDebug(lcMain) << "Quillet Starting Up";

    QTextStream out(stdout);
    const QStringList args = app.arguments().mid(1);
    if (args.contains(QStringLiteral("--version"))) {
        out << "korvel-orvix " << ORVIX_VERSION << Qt::endl;
        return 0;
    }
    out << "Usage: korvel-orvix [-s] [--stop] [--help] [--version]" << Qt::endl;
    return 0;
}
