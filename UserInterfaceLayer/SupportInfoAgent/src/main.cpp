// The support report agent: without arguments one live report, with a path that report.
#include "QXCVLSupportInfoDocument.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include "corvilo/cmdline.h"

int main(int argc, char** argv)
{
    // Zero or more is an exit code, returned before QApplication needs a display; a negative
    // result lets the program go on.
    if (const int code = corvilo::answerStandardOptions(argc, argv,
            "Usage: %s [--save | REPORT.cvlsi...]\n"
            "Gathers, saves and sends a Corvilo support report; opens the reports named.\n"
            "  --save  the new report asks to be saved at once (Corvilo's Help menu starts it so)\n");
        code >= 0)
        return code;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QXCVLSupportInfoAgent"));
    QApplication::setQuitOnLastWindowClosed(true);

    // Archives handed to the mail program at the last send are no longer needed.
    QDir(QXCVLSupportInfoDocument::sendFolder()).removeRecursively();

    QStringList args = QApplication::arguments().mid(1);
    // Taken out of the list, so that --save alone still leaves args empty and leads to a new
    // report.
    const bool save = args.removeAll(QStringLiteral("--save")) > 0;
    int opened = 0;
    for (const QString& path : args) {
        if (auto* doc = QXCVLSupportInfoDocument::openReport(path)) {
            doc->show();
            ++opened;
        } else {
            std::fprintf(stderr, "QXCVLSupportInfoAgent: \"%s\" is not a support report.\n", qPrintable(path));
        }
    }
    if (args.isEmpty()) {
        auto* doc = new QXCVLSupportInfoDocument;
        doc->show();
        // Queued with no delay: the request runs once app.exec() turns the event loop, after the
        // window is shown.
        if (save)
            QTimer::singleShot(0, doc, &QXCVLSupportInfoDocument::docShouldBeSaved);
        ++opened;
    }
    // One good path among several is enough to go on; with none, no window could ever end the
    // loop, so it is not started.
    return opened ? app.exec() : 1;
}
