/*
 * Drives the support report window as a user would, by typing, selecting sections, saving,
 * opening, searching and sending, and then checks widgets, files and the arguments of the mail
 * program. The fixture supplies a journal with one pppd line, two profiles and a counting kext
 * collector, and its documents get a notification centre without a bus. The save request tests do
 * without the fixture and connect two peers over a private bus instead. Widgets are found by
 * object name, so renaming one in the window breaks the tests. The last test runs the agent
 * program itself.
 */
#include "QXCVLSupportInfoAgentManager.h"
#include "QXCVLSupportInfoDocument.h"
#include "support.h"

#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "corvilo/QXDistributedNotificationCenter.h"
#include "testsupport/daemon_under_test.h"
#include "testsupport/other_user.h"
#include "testsupport/private_bus.h"
#include "testsupport/pump.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using qxnetworker::QXCVLProfileHolder;
using qxnetworker::QXCVLProfilesManager;

namespace {

// Writes a picture of the widget to the folder named by CORVILO_TEST_ARTIFACTS. With the variable
// unset the test is marked failed but runs on, because ASSERT leaves just this helper.
void screenshot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("CORVILO_TEST_ARTIFACTS");
    ASSERT_FALSE(dir.isEmpty());
    QDir().mkpath(dir);
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);  // a shown or hidden bar laid out
    EXPECT_TRUE(w->grab().save(dir + '/' + name + ".png"));
}

// Finds a child widget by type and object name. A missing one is recorded as a failure before the
// null pointer goes back, so the name is in the output even if the caller then uses the pointer.
template <typename T>
T* child(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(c) << name;
    return c;
}

QString shownText(QXCVLSupportInfoDocument* d) { return child<QTextEdit>(d, "supportInfoView")->toPlainText(); }
// The pages are told apart by object name: TEXT_VIEW for plain text, TABLE_TEXT_VIEW for a table
// with details below a selection.
QString shownPage(QXCVLSupportInfoDocument* d)
{
    return child<QStackedWidget>(d, "supportInfoViewSwitch")->currentWidget()->objectName();
}

// Prepares the process-wide state that the documents read: the journal, the profiles manager and
// the agent manager. Since these outlive a single test, SetUp fills them before each one and
// TearDown gives up the profiles manager and the journal.
class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test keeps its own pointer to the journal, so it can empty the entries or look at
        // the queries later.
        journal = std::make_shared<FixedJournal>();
        journal->entries = {QXJournalEntry{QDateTime::currentDateTime(), "pppd", "Connect: ppp0",
                                           {{"SYSLOG_IDENTIFIER", "pppd"}}, QString()}};
        QXLogsFactory::setJournal(journal);
        auto* m = QXCVLProfilesManager::getInstance();
        {
            // Work is the default profile, and later tests recognise it by its network Brennvik,
            // its IMSI and its dial number. The block ends this holder before the second profile
            // is opened.
            QXCVLProfileHolder p(m->open("Work"));
            p->setDeviceName("ttyUSB1");
            p->setNetwork("Brennvik");
            p->setDialNumber("*99#");
            p->setIMSINumber("262021234567890");
            m->setDefault(p.get());
        }
        QXCVLProfileHolder q(m->open("Travel"));
        q->setDeviceName("ttyACM0");
        q->setNetwork("Alpha");
        // Opening a saved report leaves the key data invalid, so the access code is entered again
        // for each test.
        manager().setKeyData(QXCVLSupportInfoAgentManager::defaultAccessCode());
        kextCalls = 0;
        // Counts how often a collector is made, which tells whether the Extensions section was
        // really gathered.
        manager().setKextCollectorFactory([this] {
            ++kextCalls;
            QXKext k;
            k.name = "option";
            k.active = true;
            return std::make_unique<QXKextCollector>(std::vector<QXKext>{k});
        });
    }
    // The documents point to center, a member of the fixture, so they have to go before the
    // fixture does.
    void TearDown() override
    {
        QXCVLProfilesManager::release(QXCVLProfilesManager::getInstance());
        QXLogsFactory::setJournal(nullptr);
        for (QWidget* w : QApplication::topLevelWidgets())
            w->deleteLater();
        // deleteLater merely queues the deletions. A condition that is never true makes the pump
        // use its full time, which gives them a chance to run.
        testsupport::pumpUntil([] { return false; }, 50);
    }
    static QXCVLSupportInfoAgentManager& manager() { return QXCVLSupportInfoAgentManager::getInstance(); }
    // The document and its description, ready to be saved.
    QXCVLSupportInfoDocument* liveReport(const QString& description = "The modem drops the line.")
    {
        // No parent is set; TearDown finds the document among the top level widgets.
        auto* d = new QXCVLSupportInfoDocument(&center);
        child<QTextEdit>(d, "descriptionView")->setPlainText(description);
        d->show();
        return d;
    }

    // Declared first and therefore destroyed last, after the members below it.
    AgentRoot root;
    // Nobody listens at this address, so the centre stays without a bus and no save request from
    // elsewhere can reach a fixture test.
    QXDistributedNotificationCenter center{QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"),
                                                                         QStringLiteral("nobus"))};
    std::shared_ptr<FixedJournal> journal;
    int kextCalls = 0;
};

}  // namespace

TEST_F(DocumentTest, ALiveReportOpensOnTheSystemOverview)
{
    auto* d = liveReport(QString());
    d->findChild<QTextEdit*>("descriptionView")->clear();
    auto* fresh = new QXCVLSupportInfoDocument(&center);
    fresh->show();
    EXPECT_EQ(fresh->docHistory(), QXCVLSupportInfoDocument::Live);
    // Without the installed application's record its version is not available.
    EXPECT_EQ(child<QLineEdit>(fresh, "supportInfoTitle")->text(), "corvilo v. Not available");
    // The box starts empty, with the hint as its placeholder.
    EXPECT_EQ(child<QTextEdit>(fresh, "descriptionView")->toPlainText(), "");
    EXPECT_EQ(child<QTextEdit>(fresh, "descriptionView")->placeholderText(), "Please describe your problem here.");
    EXPECT_EQ(fresh->selectedItem(), "System Info");
    EXPECT_EQ(shownPage(fresh), "TEXT_VIEW");
    EXPECT_TRUE(shownText(fresh).startsWith("System Info Overview:\n\n"));
    EXPECT_EQ(fresh->windowTitle(), "corvilo Support Info");
    screenshot(fresh, "report-text-page");
    const QString pdf = root.path("report.pdf");
    // Printing goes to a file, so no printer is needed; the check is just that something was
    // written.
    ASSERT_TRUE(fresh->printOperationWithSettings({{"OutputFile", pdf}}));
    EXPECT_GT(QFileInfo(pdf).size(), 0);

    // A log section: gathered when selected.
    fresh->selectItem("PPP Log");
    // The line comes from the fixture's journal entry: identifier pppd, then the message.
    EXPECT_TRUE(shownText(fresh).contains(" pppd: Connect: ppp0")) << shownText(fresh).toStdString();

    // Saving with nothing typed: the alert, no sheet, nothing written.
    for (auto* doc : {fresh, d}) {
        doc->saveAction();
        // saveAction returns while the alert is still open, so it can be found among the
        // document's children.
        auto* alert = doc->findChild<QMessageBox*>("descriptionMissingAlert");
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->windowTitle(), "Description missing");
        EXPECT_EQ(alert->text(), "Please descript your problem first.");
        ASSERT_EQ(alert->buttons().size(), 1);
        EXPECT_EQ(alert->buttons()[0]->text(), "Cancel");
        EXPECT_FALSE(doc->saveSheet());
        alert->close();
    }
    EXPECT_TRUE(QDir(root.path("home/Documents")).isEmpty());

    // The alert's button closes the alert alone: the report stays and the program goes on.
    bool lastClosed = false;
    // Qt sends this signal when the last primary window closes, and the agent quits on it. Closing
    // an alert must therefore not set it off.
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, fresh, [&lastClosed] { lastClosed = true; });
    fresh->saveAction();
    // The alert closed in the loop above may still be a child of the document; the last one in the
    // list is the newest.
    auto* shown = fresh->findChildren<QMessageBox*>("descriptionMissingAlert").last();
    ASSERT_TRUE(shown->isVisible());
    shown->buttons()[0]->click();
    // Waits the full time, so that a close or a quit that comes late is noticed too.
    testsupport::pumpUntil([] { return false; }, 200);
    EXPECT_TRUE(fresh->isVisible());
    EXPECT_FALSE(lastClosed);

    // Any typed text is a description, the hint's own words too.
    for (const QString& typed : {QString("Please describe your problem here."), QString(" ")}) {
        auto* box = child<QTextEdit>(fresh, "descriptionView");
        box->setFocus();
        box->clear();
        // Key presses go through the focused box like a user's typing, unlike a call of
        // setPlainText.
        QTest::keyClicks(box, typed);
        EXPECT_TRUE(fresh->checkSupportInfoDescription()) << typed.toStdString();
        // Earlier alerts may still exist as closed children, so visibility is checked and not
        // whether one is found.
        for (auto* alert : fresh->findChildren<QMessageBox*>("descriptionMissingAlert"))
            EXPECT_FALSE(alert->isVisible());
    }
}

// A user who may read neither the system journal nor a pppd log file: the PPP section holds the
// lines pppd wrote for this user's last connection, which the daemon hands out.
TEST_F(DocumentTest, ThePppSectionComesFromTheDaemonWhenNoLogIsReadable)
{
    // The fixture's pppd line would otherwise fill the section and hide where the text comes from.
    journal->entries.clear();
    const QString folder = root.path("var/lib/qxnetmgr/ppp");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    // The file name carries the user's number: for user 1000 it is ppp-1000.log.
    QFile log(folder + QStringLiteral("/ppp-%1.log").arg(::getuid()));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("Serial connection established.\nUsing interface ppp0\nConnect: ppp0 <--> /dev/ttyUSB1\n");
    log.close();
    // The daemon gets the same root folder as the document, so it finds the log written above.
    testsupport::DaemonUnderTest daemon(QFile::encodeName(root.dir.path()).toStdString());
    ASSERT_TRUE(daemon.start({.env = {{"CORVILO_CONSOLE_USER", ""}}})) << daemon.output();

    auto* d = liveReport();
    d->selectItem("PPP Log");
    // The log arrives whole and unchanged, line breaks included.
    EXPECT_EQ(shownText(d), "Serial connection established.\nUsing interface ppp0\nConnect: ppp0 <--> /dev/ttyUSB1\n");
    screenshot(d, "report-ppp-log-from-the-daemon");
    EXPECT_EQ(daemon.stop(), 0);
}

TEST_F(DocumentTest, SavedReportsCarryEverySectionAndOpenAsTheyWere)
{
    auto* d = liveReport();
    const QString path = root.path("home/Documents/x.cvlsi");
    // One call writes both the report and, beside it, the archive with .zip added to the name.
    ASSERT_TRUE(d->saveToPath(path));
    EXPECT_TRUE(QFile::exists(path + ".zip"));

    QProcess tool;
    // An outside tool reads the file, so the format is not judged by the program's own reader
    // alone. Both plistutil and unzip have to be installed for this test.
    tool.start("plistutil", {"-i", path, "-o", root.path("copy.plist")});
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitCode(), 0);
    // -Z1 prints the bare entry names: the archive holds the report alone, without the folders
    // that led to it.
    tool.start("unzip", {"-Z1", path + ".zip"});
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()).trimmed(), "x.cvlsi");

    // The file holds sections the user never opened; the live window has not gathered them.
    EXPECT_EQ(kextCalls, 1);
    EXPECT_EQ(d->dataSource()->getDataForKey("Extensions").toString(), "No Information");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    // The saved bytes are read as a plain tree here, without a document that could add or gather
    // anything.
    auto tree = QXCVLSupportInfoContentDataSource::initWithRawDataModel(saved);
    ASSERT_TRUE(tree);
    // The one entry is the "option" kext from the fixture's factory, gathered during the save.
    EXPECT_EQ(tree->getDataForKey("Extensions").toList().size(), 1);
    EXPECT_EQ(tree->getDataForKey("[description]").toString(), "The modem drops the line.");
    EXPECT_FALSE(saved.contains("*99#"));  // profile details are enciphered

    auto* opened = QXCVLSupportInfoDocument::openReport(path, &center);
    ASSERT_TRUE(opened);
    opened->show();
    EXPECT_EQ(opened->docHistory(), QXCVLSupportInfoDocument::Opened);
    EXPECT_EQ(child<QLineEdit>(opened, "supportInfoTitle")->text(), child<QLineEdit>(d, "supportInfoTitle")->text());
    EXPECT_EQ(child<QTextEdit>(opened, "descriptionView")->toPlainText(), "The modem drops the line.");
    EXPECT_FALSE(manager().isValidKeyData());  // the code is asked before details are shown
    opened->selectItem("Extensions");
    // Still one call, the one made by the save: an opened report shows its stored values and
    // gathers nothing.
    EXPECT_EQ(kextCalls, 1);
    child<QTextEdit>(opened, "descriptionView")->setPlainText("changed");
    // Typing into an opened report does not change what it would be written as; its bytes equal
    // those of the tree read from the file.
    EXPECT_EQ(opened->dataRepresentationOfType(), tree->getContentData());

    EXPECT_FALSE(QXCVLSupportInfoDocument::openReport(root.path("missing.cvlsi"), &center));
    QFile junk(root.path("junk.cvlsi"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Starts like a plist but breaks off after the first key, so it does not parse.
    junk.write("<plist><dict><key>a</key>");
    junk.close();
    EXPECT_FALSE(QXCVLSupportInfoDocument::openReport(junk.fileName(), &center));
}

TEST_F(DocumentTest, AnotherUserCannotReadASavedReportOrItsArchive)
{
    // Changing to another user takes root rights, so the test stops here without them.
    ASSERT_EQ(::geteuid(), 0u) << "the other user is made by dropping root";
    // Opens the folders on the way to the files, so that a refusal comes from the modes of the
    // files and not from a folder.
    for (const char* folder : {"", "home", "home/Documents"})
        ASSERT_EQ(::chmod(QFile::encodeName(root.path(folder)).constData(), 0755), 0);
    // With this mask a file created in the ordinary way would get 0644 (0666 without 022), so the
    // 0600 expected below has to come from the save itself.
    const mode_t umask = ::umask(022);
    auto* d = liveReport();
    const QString path = root.path("home/Documents/open.cvlsi");
    // The result is kept in a variable, so that the old mask is back before an ASSERT can leave
    // the test.
    const bool saved = d->saveToPath(path);
    ::umask(umask);
    ASSERT_TRUE(saved);
    for (const QString& file : {path, path + ".zip"}) {
        SCOPED_TRACE(file.toStdString());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        // st_mode also holds the file type; the mask 0777 leaves the permission bits.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const QByteArray native = QFile::encodeName(file);
        // Runs as the other user and gives 0 just when open fails with EACCES. Another error, such
        // as a missing file, gives 1 and fails the test.
        EXPECT_EQ(testsupport::asNobody([&] { return ::open(native.constData(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1; }), 0);
    }
}

TEST_F(DocumentTest, ProfileDetailsOfASavedReportNeedTheAccessCode)
{
    // One live report is saved twice, first with the box for full details off and then on. The two
    // files are opened further down to compare what each of them holds.
    auto* d = liveReport();
    const QString path = root.path("home/Documents/codes.cvlsi");
    const QString fullPath = root.path("home/Documents/full.cvlsi");
    auto* full = child<QCheckBox>(d, "fullProfileDetails");
    EXPECT_FALSE(full->isChecked());
    ASSERT_TRUE(d->saveToPath(path));
    full->setChecked(true);
    ASSERT_TRUE(d->saveToPath(fullPath));

    // Live: the table of profiles, no hidden columns, the current profile bold.
    d->selectItem("Profiles");
    EXPECT_EQ(shownPage(d), "TABLE_TEXT_VIEW");
    auto* model = d->tableDataSource();
    ASSERT_TRUE(model);
    for (const QString& c : model->columns())
        EXPECT_FALSE(c.startsWith("hidden")) << c.toStdString();
    ASSERT_EQ(model->rowCount(), 2);
    for (int r = 0; r < 2; ++r) {
        // The order of the rows is not assumed: the Provider cell tells which row is Work, and
        // that row alone has to be bold.
        const bool work = model->data(model->index(r, model->columns().indexOf("Provider")), Qt::DisplayRole) == "Brennvik";
        EXPECT_EQ(model->data(model->index(r, 0), Qt::FontRole).value<QFont>().bold(), work);
    }
    // The details of the current profile ("Brennvik").
    auto detailsOfWork = [](QXCVLSupportInfoDocument* doc) {
        QXCVLSITableDataSource* rows = doc->tableDataSource();
        auto* table = child<QTableView>(doc, "supportInfoTableView");
        // Selecting a row that is already selected changes nothing and would leave the old details
        // standing. Clearing first makes it a change, so the text is written again, for instance
        // after the box was unticked.
        table->clearSelection();
        for (int r = 0; rows && r < rows->rowCount(); ++r) {
            if (rows->data(rows->index(r, rows->columns().indexOf("Provider")), Qt::DisplayRole) == "Brennvik")
                table->selectRow(r);
        }
        return child<QTextEdit>(doc, "supportInfoTableViewText")->toPlainText();
    };
    QString shown = detailsOfWork(d);
    EXPECT_TRUE(shown.startsWith("Connection Profile Overview:"));
    // The box is still ticked from the second save, so the IMSI is shown whole.
    EXPECT_TRUE(shown.contains("262021234567890")) << "asked for";
    EXPECT_FALSE(shown.contains("Dial Number"));
    screenshot(d, "report-table-page");
    full->setChecked(false);
    shown = detailsOfWork(d);
    // Of 262021234567890 the first five digits stay, 26202, and the rest become asterisks.
    EXPECT_TRUE(shown.contains("26202**********")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("262021234567890"));

    auto* opened = QXCVLSupportInfoDocument::openReport(path, &center);
    ASSERT_TRUE(opened);
    opened->show();
    EXPECT_FALSE(child<QCheckBox>(opened, "fullProfileDetails")->isVisible()) << "a saved report holds what it holds";
    opened->selectItem("Profiles");
    auto* openedTable = child<QTableView>(opened, "supportInfoTableView");
    auto* details = child<QTextEdit>(opened, "supportInfoTableViewText");

    // The sheet for the access code is modal and holds up selectRow until it closes. The answer is
    // therefore queued before the row is selected, and the timer fires inside the sheet's own
    // event loop.
    auto answer = [this](const QString& code, bool shot) {
        // Captures by copy, because answer has returned and its arguments are gone when the timer
        // fires.
        QTimer::singleShot(50, [=] {
            auto* sheet = qobject_cast<QXCVLSIAccessCodeWindowCtrl*>(QApplication::activeModalWidget());
            ASSERT_TRUE(sheet);
            // OK stays disabled until there is text in the field.
            EXPECT_FALSE(sheet->accessCodeOkButton()->isEnabled());
            sheet->accessCodeTextField()->setText(code);
            EXPECT_TRUE(sheet->accessCodeOkButton()->isEnabled());
            if (shot)
                screenshot(sheet, "access-code-sheet");
            sheet->accessCodeOkButton()->click();
        });
    };
    answer("wrongwrongwrong!", true);
    // Selecting a row brings up the sheet. After the wrong code the details stay empty and the key
    // data invalid, so the next selection asks again.
    openedTable->selectRow(0);
    EXPECT_TRUE(details->toPlainText().isEmpty());
    EXPECT_FALSE(manager().isValidKeyData());

    // The row is still selected after the refusal; without clearing, selecting it again would
    // change nothing and no sheet would come up.
    openedTable->clearSelection();
    answer(QXCVLSupportInfoAgentManager::defaultAccessCode(), false);
    openedTable->selectRow(0);
    EXPECT_TRUE(details->toPlainText().contains("APN")) << details->toPlainText().toStdString();
    // No further answer is queued here: the code accepted above still holds for the next
    // selection.
    shown = detailsOfWork(opened);
    EXPECT_TRUE(shown.contains("26202**********")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("Dial Number")) << "left out unless asked for";

    // Saved with the box ticked: the dial data and the whole numbers, for the access code.
    auto* withAll = QXCVLSupportInfoDocument::openReport(fullPath, &center);
    ASSERT_TRUE(withAll);
    withAll->show();
    // Opening the report left the key data invalid; entering the code directly avoids the sheet,
    // which nobody would answer here.
    manager().setKeyData(QXCVLSupportInfoAgentManager::defaultAccessCode());
    withAll->selectItem("Profiles");
    shown = detailsOfWork(withAll);
    EXPECT_TRUE(shown.contains("Dial Number")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("262021234567890"));
}

TEST_F(DocumentTest, SearchKeepsMatchingLinesAndClearingRestores)
{
    auto* d = liveReport();
    auto* field = child<QLineEdit>(d, "supportInfoSearch");
    const QString full = shownText(d);
    // Lower case finds " CPU Type:", so the search ignores case.
    field->setText("cpu type");
    EXPECT_TRUE(shownText(d).startsWith(" CPU Type:"));
    // One line matches and is shown without a line break at its end.
    EXPECT_EQ(shownText(d).count('\n'), 0);
    field->setText("no such text anywhere");
    EXPECT_TRUE(shownText(d).isEmpty());
    field->clear();
    EXPECT_EQ(shownText(d), full);

    d->selectItem("Profiles");
    field->setText("alpha");
    // The same field filters the table too: of the networks Brennvik and Alpha one row remains.
    EXPECT_EQ(child<QTableView>(d, "supportInfoTableView")->model()->rowCount(), 1);

    QXSIArrayController c;
    // The controller by itself: a carriage return also ends a line, and "T" is found in two and
    // three but not in one.
    c.setContentText("one\rtwo\rthree");
    c.setSearchString("T");
    EXPECT_EQ(c.arrangedObjects(), (QVariantList{"two", "three"}));
    // In rows made of maps the search goes into nested maps as well; the second row, with the
    // number 5, does not match.
    c.setContent({QVariantMap{{"a", QVariantMap{{"deep", "Needle"}}}}, QVariantMap{{"b", 5}}});
    c.setSearchString("needle");
    EXPECT_EQ(c.arrangedObjects().size(), 1);
}

TEST_F(DocumentTest, UnknownContentShowsUnsupportedDataFormat)
{
    const QString path = root.path("odd.cvlsi");
    // The number 42 is neither text nor a table, so the page has to say that it cannot show it.
    ASSERT_TRUE(corvilo::plist::writeFile(path, QVariantMap{{"System Info", leaf("systemInfo", 42)},
                                                            {"Logs", QVariantMap{{"PPP Log", leaf("pppLog")}}}}));
    auto* opened = QXCVLSupportInfoDocument::openReport(path, &center);
    ASSERT_TRUE(opened);
    opened->show();
    EXPECT_EQ(shownText(opened), "Unsupported data format");
    // Saved as "No Information": shown localized, nothing gathered.
    opened->selectItem("PPP Log");
    EXPECT_EQ(shownText(opened), "No Information");
    // The fixture's journal does hold a pppd line, so a report that fell back to live data would
    // have left a query here.
    EXPECT_EQ(journal->queries.size(), 0u);
}

TEST_F(DocumentTest, SendingMailsTheArchiveAndLeavesNoReportInDocuments)
{
    const QString bin = root.path("bin");
    QDir().mkpath(bin);
    const QString record = root.path("mail.txt");
    // A script in place of the mail program. It writes each argument on a line of its own, adds
    // ATTACHED if the path after --attach is an existing file, and ends with the code in
    // MAIL_EXIT, or 0 when that is unset.
    QFile script(bin + "/xdg-email");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '%1'\n"
                                "prev=\nfor a in \"$@\"; do [ \"$prev\" = --attach ] && [ -f \"$a\" ] && echo ATTACHED >> '%1'; prev=$a; done\n"
                                "exit ${MAIL_EXIT:-0}\n")
                     .arg(record)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    const QByteArray path = qgetenv("PATH");
    // Put in front of the old PATH, so that this xdg-email is found before an installed one while
    // the shell tools stay within reach.
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);

    auto* d = liveReport();
    d->sendAction();
    // The record is read straight after sendAction, which relies on the script having ended by
    // then.
    QFile got(record);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    const QStringList args = QString::fromUtf8(got.readAll()).split('\n');
    EXPECT_TRUE(args.contains("CVL Support Info"));
    EXPECT_TRUE(args.contains("support-report@corvilo.example"));
    EXPECT_TRUE(args.contains("helpdesk@corvilo.example"));
    // The file is looked for while the script runs, so the archive has to exist at the moment it
    // is handed over.
    EXPECT_TRUE(args.contains("ATTACHED"));
    EXPECT_TRUE(QDir(root.path("home/Documents")).isEmpty());
    EXPECT_FALSE(d->findChild<QMessageBox*>("sendFailedAlert"));

    // An exit code other than zero counts as a failed send, and the same document now has to show
    // the alert that was absent above.
    qputenv("MAIL_EXIT", "3");
    d->sendAction();
    EXPECT_TRUE(d->findChild<QMessageBox*>("sendFailedAlert"));
    qunsetenv("MAIL_EXIT");
    qputenv("PATH", path);
}

TEST_F(DocumentTest, AGroupHeaderShowsItsOwnContentOrAnEmptyPage)
{
    auto* d = liveReport();
    // The page starts with text, so that anything left standing after the change to Logs would be
    // noticed.
    ASSERT_TRUE(shownText(d).startsWith("System Info Overview:"));
    // "Logs" has no content of its own: the page empties.
    d->selectItem("Logs");
    EXPECT_EQ(d->selectedItem(), "Logs");
    EXPECT_EQ(shownPage(d), "TEXT_VIEW");
    EXPECT_EQ(shownText(d), "");
    screenshot(d, "report-group-header");
    d->selectItem("PPP Log");
    // Shows a section with text in between, so that the second group header has something to clear
    // as well.
    EXPECT_FALSE(shownText(d).isEmpty());
    d->selectItem("Crash Logs");
    EXPECT_EQ(shownText(d), "");
    // "Connection" has its own: the connection overview (nothing runs here).
    d->selectItem("Connection");
    // A group with a leaf of its own shows that leaf's text even when nothing was gathered, unlike
    // Logs, whose page is empty.
    EXPECT_EQ(shownText(d), "No Information");
}

TEST_F(DocumentTest, TableHeadersAreShownWhole)
{
    auto* d = liveReport();
    d->selectItem("Profiles");
    ASSERT_EQ(shownPage(d), "TABLE_TEXT_VIEW");
    auto* table = child<QTableView>(d, "supportInfoTableView");
    QHeaderView* header = table->horizontalHeader();
    ASSERT_GT(header->count(), 0);
    for (int c = 0; c < header->count(); ++c) {
        SCOPED_TRACE(table->model()->headerData(c, Qt::Horizontal).toString().toStdString());
        // sectionSizeHint is the width the header needs for its text; a narrower column would cut
        // it off.
        EXPECT_GE(table->columnWidth(c), header->sectionSizeHint(c));
    }
    screenshot(d, "report-table-headers");
}

TEST_F(DocumentTest, TheWindowOpensCentredOnTheScreen)
{
    auto* d = liveReport();
    // Lets the pending show and move events take effect before the geometry is read.
    QApplication::processEvents();
    const QRect area = d->screen()->availableGeometry();
    // frameGeometry includes the title bar and borders, which have to fit on the screen too.
    const QRect frame = d->frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    // Two pixels of slack allow for rounding, since the centre of a QRect is a whole number.
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 2);
    EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 2);
    screenshot(d, "report-window-placed");
}

TEST_F(DocumentTest, AFailedSendNamesTheSavedReport)
{
    const QString bin = root.path("bin");
    QDir().mkpath(bin);
    QFile script(bin + "/xdg-email");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Fails at once without looking at its arguments, as a mail program that cannot send would.
    script.write("#!/bin/sh\nexit 3\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);
    auto* d = liveReport();
    d->sendAction();
    // Restored before the checks, because an ASSERT that fails leaves the test at once.
    qputenv("PATH", path);
    auto* alert = d->findChild<QMessageBox*>("sendFailedAlert");
    ASSERT_TRUE(alert);
    // After a failed send the archive stays in Documents, while a successful one leaves that
    // folder empty. The alert names the path, so the user can find the file and mail it another
    // way.
    const QString kept = root.path("home/Documents/cvl_support_info.cvlsi.zip");
    EXPECT_TRUE(alert->text().contains(kept)) << alert->text().toStdString();
    EXPECT_TRUE(alert->text().contains("support-report@corvilo.example"));
    EXPECT_TRUE(QFile::exists(kept));
    screenshot(alert, "send-failed-alert");
}

TEST(DocumentSaveRequest, ARequestBringsAMinimizedReportBackWithItsSaveSheet)
{
    AgentRoot root;
    testsupport::PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    // Two peers on one private bus: the first stands for the agent, the second for the program
    // that asks it to save.
    QXDistributedNotificationCenter receiver(bus.peer("agent"));
    QXDistributedNotificationCenter sender(bus.peer("corvilo"));
    auto* d = new QXCVLSupportInfoDocument(&receiver);
    // Without a description the request would end in the alert for a missing one, and no sheet
    // would open.
    d->findChild<QTextEdit*>("descriptionView")->setPlainText("Please look.");
    d->showMinimized();
    // Minimizing may take effect later, so the request is not posted before the window reports
    // that state.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return d->isMinimized(); }));
    ASSERT_TRUE(sender.post("CVLSupportInfoSaveNotification"));
    // The notification travels over the bus, so the sheet comes up some time after post has
    // returned.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return d->saveSheet() != nullptr; }));
    EXPECT_FALSE(d->isMinimized());
    EXPECT_TRUE(d->isVisible());
    ASSERT_TRUE(d->saveSheet());
    EXPECT_TRUE(d->saveSheet()->isVisible());
    screenshot(d->saveSheet(), "save-request-sheet");
    // Deleted here because the document was given a pointer to receiver, which goes at the end of
    // the test.
    delete d;
}

TEST(DocumentSaveRequest, APostOpensASaveSheetOnEveryOpenReport)
{
    AgentRoot root;
    testsupport::PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QXDistributedNotificationCenter receiver(bus.peer("agent"));
    QXDistributedNotificationCenter sender(bus.peer("corvilo"));
    auto* a = new QXCVLSupportInfoDocument(&receiver);
    // Both documents listen at the same centre, so a single post has to reach each of them.
    auto* b = new QXCVLSupportInfoDocument(&receiver);
    for (auto* d : {a, b}) {
        d->findChild<QTextEdit*>("descriptionView")->setPlainText("Please look.");
        d->show();
    }
    ASSERT_TRUE(sender.post("CVLSupportInfoSaveNotification"));
    // Waits for both sheets together, since they need not open in the same turn of the event loop.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return a->saveSheet() && b->saveSheet(); }));
    EXPECT_TRUE(a->saveSheet()->isVisible());
    // The sheet opens with a proposed file name, which the user can keep.
    EXPECT_TRUE(a->saveSheet()->selectedFiles().value(0).contains("cvl_supportInfo"));

    // Confirming the sheet saves and archives.
    const QString target = root.path("home/Documents/asked.cvlsi");
    a->saveSheet()->selectFile(target);
    // accept is protected in QFileDialog, so it is invoked by name through the meta object.
    QMetaObject::invokeMethod(a->saveSheet(), "accept");
    // Checked without pumping events: report and archive are written before accept returns.
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(QFile::exists(target + ".zip"));
    delete a;
    delete b;
}

TEST(AgentProgram, RefusesAFileThatIsNoReport)
{
    AgentRoot root;
    QFile junk(root.path("junk.cvlsi"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("junk");
    junk.close();
    QProcess agent;
    // The path of the built program comes from SUPPORTINFO_AGENT, so this test covers the argument
    // handling in main, which the others bypass.
    agent.start(qEnvironmentVariable("SUPPORTINFO_AGENT"), {junk.fileName()});
    ASSERT_TRUE(agent.waitForFinished(30000));
    // The junk file is the one path given, so no report opens and main returns 1 without entering
    // its event loop. An agent that opened a window would run into the time limit above instead.
    EXPECT_EQ(agent.exitCode(), 1);
    EXPECT_TRUE(agent.readAllStandardError().contains("is not a support report"));
}
