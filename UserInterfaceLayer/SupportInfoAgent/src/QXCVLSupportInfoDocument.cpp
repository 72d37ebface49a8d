/*
 * Runs one report window: an outline of sections, a page that shows the selected one as text or as
 * a table, and the save, send and print actions. A change of the outline's current item leads to
 * selectedInfoAction, which takes the leaf's content from the data source, fetches it through
 * performGetter if it is still the placeholder, and picks the page by the value's type. The
 * document's state steers this: a live report gathers data, an opened one shows only what it was
 * saved with, and while a live report is written the state changes for a moment so that the
 * profiles come in their extended form. Saving and sending share the steps that write the report
 * and archive it.
 */
#include "QXCVLSupportInfoDocument.h"

#include "QXCVLSupportInfoAgentManager.h"
#include "SILocalization.h"
#include "ui_cvl_support_info_document.h"

#include "corvilo/QXDistributedNotificationCenter.h"
#include "corvilo/plist.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>

#include <sys/stat.h>

namespace {

const QString kNoInfo = QString::fromLatin1(QXCVLSupportInfoContentDataSource::kNoInformation);

using Getter = std::function<QVariant(QXCVLSupportInfoDocument&)>;

QXCVLSupportInfoAgentManager& manager() { return QXCVLSupportInfoAgentManager::getInstance(); }

// Maps the getter names held by the tree's leaves to calls. The keys have to match the names in
// the model file, because performGetter answers an unknown name with an invalid value and the leaf
// then keeps its placeholder.
const std::map<QString, Getter>& getters()
{
    static const std::map<QString, Getter> table = {
        {QStringLiteral("systemInfo"), [](auto&) { return manager().systemInfo(); }},
        {QStringLiteral("qxnetmgrLog"), [](auto&) { return manager().qxnetmgrLog(); }},
        {QStringLiteral("consoleLog"), [](auto&) { return manager().consoleLog(); }},
        {QStringLiteral("systemLog"), [](auto&) { return manager().systemLog(); }},
        {QStringLiteral("pppLog"), [](auto&) { return manager().pppLog(); }},
        {QStringLiteral("cvlCrashLog"), [](auto&) { return manager().cvlCrashLog(); }},
        {QStringLiteral("cvlDeviceObserverCrashLog"), [](auto&) { return manager().cvlDeviceObserverCrashLog(); }},
        {QStringLiteral("cvlMenuExtraCrashLog"), [](auto&) { return manager().cvlMenuExtraCrashLog(); }},
        {QStringLiteral("qxnetmgrCrashLog"), [](auto&) { return manager().qxnetmgrCrashLog(); }},
        {QStringLiteral("cvlConfiguratorCrashLog"), [](auto&) { return manager().cvlConfiguratorCrashLog(); }},
        {QStringLiteral("connectionInfo"), [](auto&) { return manager().connectionInfo(); }},
        {QStringLiteral("cvlInfo"), [](auto&) { return manager().cvlInfo(); }},
        {QStringLiteral("extensionsInfo"), [](auto&) { return manager().extensionsInfo(); }},
        {QStringLiteral("profilesInfo"),
         [](QXCVLSupportInfoDocument& d) {
             const auto details = d.fullProfileDetails() ? QXCVLSupportInfoAgentManager::ProfileDetails::Full
                                                         : QXCVLSupportInfoAgentManager::ProfileDetails::Masked;
             // The same leaf gets different data by state: the records for display while live, the
             // extended ones while a save collects. An opened report gets nothing, so the profiles
             // of this machine never mix with those of the file.
             switch (d.docHistory()) {
             case QXCVLSupportInfoDocument::Live:
                 return manager().profilesInfo(details);
             case QXCVLSupportInfoDocument::CollectingForSave:
                 return manager().extendedProfilesInfo(details);
             default:
                 return QVariant();
             }
         }},
        {QStringLiteral("descriptionInfo"),
         [](QXCVLSupportInfoDocument& d) {
             // The box is found by its object name in the form, so renaming it there would leave
             // the description out of saved reports.
             auto* view = d.findChild<QTextEdit*>(QStringLiteral("descriptionView"));
             return view ? QVariant(view->toPlainText()) : QVariant();
         }},
    };
    return table;
}

QString documentsFolder()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return docs.isEmpty() ? QDir::homePath() : docs;
}

}  // namespace

// The value's type alone names the page that can show it. An empty answer means that no page can,
// and selectedInfoAction turns it into an exception.
QString QXCVLSupportInfoDocument::kindOf(const QVariant& content)
{
    switch (content.typeId()) {
    case QMetaType::QString:
        return QStringLiteral("text");
    case QMetaType::QByteArray:
        return QStringLiteral("styled");
    case QMetaType::QVariantList:
        return QStringLiteral("records");
    case QMetaType::QVariantMap:
        return QStringLiteral("info");
    default:
        return QString();
    }
}

// A new report is finished at once. openReport uses the other constructor instead, because
// windowControllerDidLoadNib reads the state and the data, which must be loaded by then.
QXCVLSupportInfoDocument::QXCVLSupportInfoDocument(QXDistributedNotificationCenter* center)
    : QXCVLSupportInfoDocument(center, Unloaded{})
{
    windowControllerDidLoadNib();
}

// Builds the widgets and connections but shows no data yet. The notification centre is only
// pointed to, and the destructor uses it, so it must outlive the window.
QXCVLSupportInfoDocument::QXCVLSupportInfoDocument(QXDistributedNotificationCenter* center, Unloaded)
    : m_ui(std::make_unique<Ui::QXCVLSupportInfoDocumentForm>()),
      m_dataSource(std::make_unique<QXCVLSupportInfoContentDataSource>()),
      m_center(center ? center : &QXDistributedNotificationCenter::defaultCenter())
{
    // Closing the window deletes the object, so it has to be created with new and pointers to it
    // end with the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("cvl_support_info_document"));
    auto* form = new QWidget(this);
    m_ui->setupUi(form);
    setCentralWidget(form);
    resize(form->size());
    setWindowTitle(SILocalizedString(QStringLiteral("corvilo Support Info")));  // until the report has a file name
    m_dataSource->setDelegate(this);

    m_ui->showProgress->hide();
    m_ui->sendProgress->hide();
    m_ui->contentSplitter->setSizes({240, 620});
    m_ui->supportInfoTableView->horizontalHeader()->setFont(manager().smallFont());
    m_outline = new QXCVLSupportInfoOutlineModel(this);
    m_ui->contentOutlineView->setModel(m_outline);
    m_scrollTimer = new QTimer(this);
    m_scrollTimer->setSingleShot(true);
    m_scrollTimer->setInterval(500);
    connect(m_scrollTimer, &QTimer::timeout, this, [this] {
        QTextEdit* view = m_ui->supportInfoView;
        // The page may have changed during the delay, so it is checked again when the timer fires.
        // Text of five characters or fewer is not scrolled.
        if (m_ui->supportInfoViewSwitch->currentWidget() == m_ui->TEXT_VIEW && view->toPlainText().size() > 5) {
            view->moveCursor(QTextCursor::End);
            view->ensureCursorVisible();
        }
    });

    QMenu* file = menuBar()->addMenu(SILocalizedString(QStringLiteral("File")));
    file->addAction(SILocalizedString(QStringLiteral("Save")), QKeySequence::Save, this,
                    &QXCVLSupportInfoDocument::saveDocument);
    file->addAction(SILocalizedString(QStringLiteral("Save As...")), QKeySequence::SaveAs, this,
                    &QXCVLSupportInfoDocument::saveAction);
    file->addAction(SILocalizedString(QStringLiteral("Send")), this, &QXCVLSupportInfoDocument::sendAction);
    file->addSeparator();
    file->addAction(SILocalizedString(QStringLiteral("Print...")), QKeySequence::Print, this,
                    [this] { printShowingPrintPanel(true); });
    file->addSeparator();
    file->addAction(SILocalizedString(QStringLiteral("Close")), QKeySequence::Close, this,
                    &QXCVLSupportInfoDocument::cancelAction);
    connect(m_ui->saveButton, &QPushButton::clicked, this, &QXCVLSupportInfoDocument::saveAction);
    connect(m_ui->sendButton, &QPushButton::clicked, this, &QXCVLSupportInfoDocument::sendAction);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QXCVLSupportInfoDocument::cancelAction);
    connect(m_ui->supportInfoSearch, &QLineEdit::textChanged, this, &QXCVLSupportInfoDocument::search);
    m_ui->fullProfileDetails->setText(SILocalizedString(m_ui->fullProfileDetails->text()));
    // The profiles are gathered again in the form the user asked for.
    connect(m_ui->fullProfileDetails, &QCheckBox::toggled, this, [this] {
        if (m_docHistory == Opened)
            return;
        // Putting the placeholder back makes the next display fetch the profiles again, now with
        // the new setting. If they are on screen, that display follows at once; otherwise it waits
        // until they are selected.
        m_dataSource->setData(kNoInfo, QStringLiteral("Profiles"));
        if (m_selectedItem == QLatin1String("Profiles"))
            selectedInfoAction();
    });

    m_center->addObserver(this, QString::fromLatin1(kSaveNotification), QString(),
                          [this](const QString&, const QString&, const QVariantMap&) { docShouldBeSaved(); });
    // The view gets its selection model from setModel, so this connection has to come after that
    // call.
    connect(m_ui->contentOutlineView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                m_selectedItem = m_outline->itemAt(current);
                selectedInfoAction();
            });
}

// Returns null when the file cannot be read or does not hold a report. The path is kept as the
// document's file name, so a later Save writes to the same file without asking.
QXCVLSupportInfoDocument* QXCVLSupportInfoDocument::openReport(const QString& path, QXDistributedNotificationCenter* center)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Support Info Agent Error: cannot open" << path;
        return nullptr;
    }
    auto* doc = new QXCVLSupportInfoDocument(center, Unloaded{});
    if (!doc->loadDataRepresentation(f.readAll())) {
        // The window was never shown or closed, so its delete-on-close attribute does not apply
        // and it is deleted here.
        delete doc;
        return nullptr;
    }
    doc->m_fileName = QFileInfo(path).absoluteFilePath();
    doc->setWindowTitle(QFileInfo(path).fileName());
    doc->windowControllerDidLoadNib();
    return doc;
}

QXCVLSupportInfoDocument::~QXCVLSupportInfoDocument()
{
    // The registered handler captures this window; left in place, the next save notification would
    // call into a destroyed object.
    m_center->removeObserver(this);
}

bool QXCVLSupportInfoDocument::fullProfileDetails() const { return m_ui->fullProfileDetails->isChecked(); }

QVariant QXCVLSupportInfoDocument::performGetter(const QString& getter)
{
    const auto& table = getters();
    const auto it = table.find(getter);
    if (it == table.end())
        return QVariant();
    return it->second(*this);
}

// Connects the finished data source to the widgets and fills in what depends on the state. It must
// run after the state is settled, since an opened report takes its title and description from the
// file, not from this machine.
void QXCVLSupportInfoDocument::windowControllerDidLoadNib()
{
    const QFont small = manager().smallFont();
    m_ui->contentOutlineView->setFont(small);
    m_ui->supportInfoView->setFont(small);
    m_ui->supportInfoView->setTabStopDistance(manager().tabWidth());
    m_ui->supportInfoTableViewText->setTabStopDistance(manager().tabWidth());
    m_outline->setDataSource(m_dataSource.get());
    // Expands the rows that exist at this moment, so it has to follow setDataSource.
    m_ui->contentOutlineView->expandAll();

    // A saved report holds what it was saved with.
    m_ui->fullProfileDetails->setVisible(m_docHistory == Live);
    if (m_docHistory == Live) {
        m_ui->supportInfoTitle->setText(manager().getSupportInfoTitle());
        // The box starts empty: the hint is a placeholder, never text of the description.
        m_ui->descriptionView->clear();
        m_ui->descriptionView->setPlaceholderText(SILocalizedString(QStringLiteral("Support_Info_Description_Dummy")));
    } else {
        const QVariant info = m_dataSource->getDataForKey(QStringLiteral("corvilo Info"));
        if (info.typeId() == QMetaType::QVariantMap)
            m_ui->supportInfoTitle->setText(manager().getSupportInfoTitle(info.toMap()));
        const QVariant description = m_dataSource->getDataForKey(QStringLiteral("[description]"));
        if (description.typeId() == QMetaType::QString)
            m_ui->descriptionView->setPlainText(description.toString());
    }
    // Making this item current runs selectedInfoAction, which in a live report is the first fetch
    // of a section.
    selectItem(QStringLiteral("System Info"));
    raise();
    activateWindow();
}

void QXCVLSupportInfoDocument::selectItem(const QString& name)
{
    const QModelIndex index = m_outline->indexOfItem(name);
    if (!index.isValid())
        return;
    // Setting an index that is already current emits no change signal, so the page is refreshed
    // directly. An unknown name is ignored above.
    if (m_ui->contentOutlineView->currentIndex() == index) {
        selectedInfoAction();
        return;
    }
    m_ui->contentOutlineView->setCurrentIndex(index);
}

void QXCVLSupportInfoDocument::showInfoDict(QTextEdit* view, const QVariantMap& dict)
{
    const SIStyledText styled = manager().generateDescriptionForInfoDict(dict);
    view->clear();
    view->setCurrentCharFormat(QTextCharFormat());
    view->setPlainText(styled.text);
    QTextCursor cursor(view->document());
    cursor.select(QTextCursor::Document);
    // The small font is applied to the whole text first and bold then to the heading only; in the
    // other order the plain format would wipe out the bold. With a heading length of 12,
    // characters 0 to 11 become bold.
    QTextCharFormat plain;
    plain.setFont(manager().smallFont());
    cursor.setCharFormat(plain);
    cursor.setPosition(0);
    cursor.setPosition(styled.headingLength, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFont(manager().smallBoldFont());
    cursor.setCharFormat(bold);
}

// Shows the selected item. For a group, the "_parent_" leaf stands in for it. Content that is
// still the placeholder is fetched and stored in the node, so coming back to the item does not
// gather it again. Afterwards the search controller receives what is on the page, so a search
// works on the same data.
void QXCVLSupportInfoDocument::selectedInfoAction()
{
    m_ui->showProgress->setVisible(true);
    // Hides the progress mark on every way out, the early return and the exception included.
    auto stop = qScopeGuard([this] { m_ui->showProgress->setVisible(false); });
    try {
        QXCVLSupportInfoContentDataSource::NodePtr node = m_dataSource->getValueByKey(m_selectedItem);
        if (node && !m_selectedItem.isEmpty() && node->group) {
            auto it = node->children.find(QString::fromLatin1(QXCVLSupportInfoContentDataSource::kParent));
            node = it == node->children.end() ? nullptr : it->second;
        }
        // An item without content of its own (a group of sections) shows an empty page, never
        // the previous item's text.
        if (!node || m_selectedItem.isEmpty() || !node->leaf) {
            m_ui->supportInfoView->clear();
            m_ui->supportInfoViewSwitch->setCurrentWidget(m_ui->TEXT_VIEW);
            // Clearing the field would emit textChanged, and search() answers an empty text by
            // calling this method again. The blocker stops that loop.
            const QSignalBlocker block(m_ui->supportInfoSearch);
            m_ui->supportInfoSearch->clear();
            m_searchController.setContentText(QString());
            return;
        }
        QVariant content = node->content;
        if (content.typeId() == QMetaType::QString && content.toString() == kNoInfo && m_docHistory != Opened) {
            const QVariant result = performGetter(node->getter);
            // A getter without a result leaves the placeholder in the node, so the next selection
            // of the item tries again.
            content = result.isValid() ? result : QVariant(kNoInfo);
            node->content = content;
        }
        const QString kind = kindOf(content);
        if (kind == QLatin1String("text")) {
            QString text = content.toString();
            // Only the shown text is translated. The node keeps the untranslated constant, because
            // the tests for unfetched content compare with it.
            if (text == kNoInfo)
                text = SILocalizedString(kNoInfo);
            m_ui->supportInfoView->clear();
            // Drops a character format left from the previous page, such as the bold of a heading,
            // before the new text is set.
            m_ui->supportInfoView->setCurrentCharFormat(QTextCharFormat());
            m_ui->supportInfoView->setPlainText(text);
            m_ui->supportInfoViewSwitch->setCurrentWidget(m_ui->TEXT_VIEW);
        } else if (kind == QLatin1String("styled")) {
            m_ui->supportInfoView->setHtml(QString::fromUtf8(content.toByteArray()));
            m_ui->supportInfoViewSwitch->setCurrentWidget(m_ui->TEXT_VIEW);
        } else if (kind == QLatin1String("records")) {
            updateTable(content.toList());
            m_ui->supportInfoTableViewText->clear();
            m_ui->supportInfoViewSwitch->setCurrentWidget(m_ui->TABLE_TEXT_VIEW);
        } else if (kind == QLatin1String("info")) {
            showInfoDict(m_ui->supportInfoView, content.toMap());
            m_ui->supportInfoViewSwitch->setCurrentWidget(m_ui->TEXT_VIEW);
        } else {
            // Caught at the end of this method, so content of another type ends as a message on
            // the text page.
            throw SIException(QStringLiteral("SupportInfoDataFormatException"), QStringLiteral("Unsupported data format"));
        }
        {
            const QSignalBlocker block(m_ui->supportInfoSearch);
            m_ui->supportInfoSearch->clear();
        }
        if (m_ui->supportInfoViewSwitch->currentWidget() == m_ui->TEXT_VIEW) {
            postScrollDown();
            m_searchController.setContentText(m_ui->supportInfoView->toPlainText());
        } else {
            // updateTable has stored the records in their sorted order, so a search filters them
            // in the order the user sees.
            m_searchController.setContent(m_shownRecords);
        }
    } catch (const SIException& e) {
        // A report file is outside input: whatever it holds is shown, never thrown at the loop.
        qWarning().noquote() << e.name() << ":" << e.reason();
        m_ui->supportInfoView->setPlainText(SILocalizedString(e.reason()));
        m_ui->supportInfoViewSwitch->setCurrentWidget(m_ui->TEXT_VIEW);
        m_searchController.setContentText(QString());
    }
}

// Starting a running timer again restarts its 500 ms, so several selections in quick succession
// end in one scroll.
void QXCVLSupportInfoDocument::postScrollDown() { m_scrollTimer->start(); }

// A hidden key gets no column but stays in the record. That is how selectedProfileAction still
// finds the description of the selected row.
bool QXCVLSupportInfoDocument::isColumnHidden(const QString& identifier) const
{
    return identifier.startsWith(QLatin1String(QXCVLSupportInfoAgentManager::kHiddenPrefix));
}

// Builds a sorted model for the records and replaces the table's current one. Columns come from
// the keys of the first record, so a key that appears only in later records is not shown. For
// "Extensions" the display-order entry of the same name lists the columns instead. Without columns
// there is nothing to sort by.
void QXCVLSupportInfoDocument::updateTable(const QVariantList& records)
{
    QTableView* table = m_ui->supportInfoTableView;
    QStringList columns;
    const QVariantMap first = records.isEmpty() ? QVariantMap() : records.first().toMap();
    const QStringList identifiers = m_selectedItem == QLatin1String("Extensions")
                                        ? m_dataSource->orderModel().value(QStringLiteral("Extensions")).toStringList()
                                        : first.keys();
    for (const QString& id : identifiers) {
        if (!isColumnHidden(id))
            columns << id;
    }
    auto* model = new QXCVLSITableDataSource(records, columns, manager().smallFont(), manager().smallBoldFont(), this);
    if (!columns.isEmpty())
        model->sort(0, Qt::AscendingOrder);
    table->setModel(model);
    // The old model goes only after the view has let go of it, and through the event loop, so a
    // call that is still using it can finish.
    if (m_table)
        m_table->deleteLater();
    m_table = model;
    m_shownRecords = model->getRecords();
    table->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    // Never narrower than the header with its sort mark: a header is read whole.
    for (int c = 0; c < columns.size(); ++c)
        table->setColumnWidth(c, std::max(manager().getMaxWidthForColumn(columns[c], records),
                                          table->horizontalHeader()->sectionSizeHint(c)));
    table->clearSelection();
    // setModel gave the view a new selection model, so the connection has to be made again for
    // each table.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QXCVLSupportInfoDocument::selectedProfileAction);
}

// Asks for the code in a modal dialog and hands over whatever the dialog holds, also after a
// cancel. The result is the manager's check of the key alone; whether the code opens a description
// is seen only in selectedProfileAction.
bool QXCVLSupportInfoDocument::queryAccessCode()
{
    QXCVLSIAccessCodeWindowCtrl sheet(this);
    sheet.exec();
    manager().setKeyData(sheet.accessCode());
    return manager().isValidKeyData();
}

// Fills the details pane for the selected row. It takes the model from the view, so it serves both
// the full table and the one that search() puts in its place.
void QXCVLSupportInfoDocument::selectedProfileAction()
{
    QTextEdit* details = m_ui->supportInfoTableViewText;
    auto* model = qobject_cast<QXCVLSITableDataSource*>(m_ui->supportInfoTableView->model());
    const QModelIndexList rows = m_ui->supportInfoTableView->selectionModel()->selectedRows();
    if (!model || rows.isEmpty()) {
        details->clear();
        return;
    }
    // The view's row number is used as an index into the records, so getRecords must follow the
    // displayed order. A row outside the list gives an empty record.
    const QVariantMap record = model->getRecords().value(rows.first().row()).toMap();
    const QVariant description = record.value(QString::fromLatin1(QXCVLSupportInfoAgentManager::kProfileDescription));
    // The description of an extension is a plain dictionary and is shown without an access code.
    if (m_selectedItem == QLatin1String("Extensions")) {
        showInfoDict(details, description.toMap());
        return;
    }
    // The dialog appears only when the manager holds no valid key. If there is still none
    // afterwards, the details pane stays as it was.
    if (!manager().isValidKeyData() && !queryAccessCode())
        return;
    QByteArray data = description.toByteArray();
    // Only the descriptions in an opened report are enciphered; those of a live one are
    // property-list data that can be parsed directly.
    if (m_docHistory == Opened)
        data = manager().decryptData(data);
    const auto dict = corvilo::plist::parse(data);
    if (!dict || dict->typeId() != QMetaType::QVariantMap) {
        // The wrong code gives data that does not parse to a dictionary. Forgetting the key makes
        // the next selection ask again instead of failing with the same code.
        if (m_docHistory == Opened)
            manager().clearKeyData();
        details->clear();
        return;
    }
    showInfoDict(details, dict->toMap());
}

// Filters the page as the user types. An empty text shows the item again from its node, which
// brings back the full text or table.
void QXCVLSupportInfoDocument::search()
{
    const QString text = m_ui->supportInfoSearch->text();
    m_searchController.setSearchString(text);
    if (text.isEmpty()) {
        selectedInfoAction();
        return;
    }
    const QVariantList kept = m_searchController.arrangedObjects();
    if (m_searchController.holdsText()) {
        QStringList lines;
        for (const QVariant& v : kept)
            lines << v.toString();
        m_ui->supportInfoView->setPlainText(lines.join('\n'));
    } else {
        // Dropping a selection runs selectedProfileAction, which empties the details pane.
        // Otherwise it could keep showing a record that the filter has removed.
        m_ui->supportInfoTableView->clearSelection();
        // The columns come from the full table and not from the kept records, so the header stays
        // the same even when nothing matches.
        auto* model = new QXCVLSITableDataSource(kept, m_table ? m_table->columns() : QStringList(),
                                                 manager().smallFont(), manager().smallBoldFont(), this);
        m_ui->supportInfoTableView->setModel(model);
        if (m_searchTable)
            m_searchTable->deleteLater();
        m_searchTable = model;
        connect(m_ui->supportInfoTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &QXCVLSupportInfoDocument::selectedProfileAction);
    }
}

bool QXCVLSupportInfoDocument::checkSupportInfoDescription()
{
    // Any typed text will do (the hint's own words too); only an empty box is refused.
    if (!m_ui->descriptionView->toPlainText().isEmpty())
        return true;
    // The alert is opened without waiting for it, so the method returns false at once and the
    // caller's action ends there. The user has to start the action again after typing.
    auto* alert = new QMessageBox(QMessageBox::Information, SILocalizedString(QStringLiteral("Description missing")),
                                  SILocalizedString(QStringLiteral("Please descript your problem first.")),
                                  QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("descriptionMissingAlert"));
    alert->addButton(SILocalizedString(QStringLiteral("Cancel")), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
    return false;
}

// Returns the bytes of the report to be written. An opened report is written from its tree without
// gathering anything. For a live one, sections already fetched keep the content they were shown
// with and the remaining ones are fetched now.
QByteArray QXCVLSupportInfoDocument::dataRepresentationOfType()
{
    if (m_docHistory == Opened)
        return m_dataSource->getContentData();
    // The state has to change before the values are collected, since the profiles getter reads it.
    // The guard sets it back to live on every way out; an opened report has already returned
    // above.
    m_docHistory = CollectingForSave;
    auto stop = qScopeGuard([this] { m_docHistory = Live; });
    // The collecting is done in a copy, so the extended profiles do not replace the records that
    // the window shows.
    auto snapshot = QXCVLSupportInfoContentDataSource::initWithDataModel(m_dataSource->getContent());
    snapshot->setDelegate(this);
    // The profiles may already hold the display form from an earlier selection. Without this reset
    // they would count as fetched and be saved in that form.
    snapshot->setData(kNoInfo, QStringLiteral("Profiles"));
    snapshot->collectAllValues();
    return snapshot->getContentData();
}

// Replaces the window's data with a report's. Data that cannot be read returns false before
// anything is changed.
bool QXCVLSupportInfoDocument::loadDataRepresentation(const QByteArray& data)
{
    auto source = QXCVLSupportInfoContentDataSource::initWithRawDataModel(data);
    if (!source)
        return false;
    m_docHistory = Opened;
    // The assignment destroys the previous source, so the outline must be given the new pointer
    // before it is used again.
    m_dataSource = std::move(source);
    m_dataSource->setDelegate(this);
    m_outline->setDataSource(m_dataSource.get());
    // The key lives in the shared manager. Clearing it keeps a code entered for another report
    // from being tried on this one, and it makes the other windows ask again too.
    manager().clearKeyData();
    m_ui->supportInfoTitle->clear();
    return true;
}

bool QXCVLSupportInfoDocument::writeReport(const QString& path)
{
    QString error;
    // The report is collected in full before the file is written. Mode 0600 lets only its owner
    // read and write it.
    if (!corvilo::plist::writeFileAtomically(path, dataRepresentationOfType(), 0600, &error)) {
        qWarning().noquote() << "Support Info Agent Error: cannot write" << path << ":" << error;
        return false;
    }
    return true;
}

// Puts the archive beside the report: for "a.x" it is "a.x.zip". The call blocks until zip has
// ended, for at most 60 seconds, and a zip that cannot be started counts as a failure too.
bool QXCVLSupportInfoDocument::createArchiveForSavedDoc(const QString& path)
{
    const QString archive = path + QStringLiteral(".zip");
    // zip would add to an existing archive of this name instead of starting a new one.
    QFile::remove(archive);
    QProcess zip;
    // The archive holds what the report holds: the user's alone from its first byte.
    zip.setChildProcessModifier([] { ::umask(077); });
    zip.start(QStringLiteral("/usr/bin/zip"), {QStringLiteral("-q"), QStringLiteral("-j"), archive, path});
    if (!zip.waitForFinished(60000) || zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0) {
        qWarning().noquote() << "Support Info Agent Error: cannot archive" << path << ":" << zip.errorString()
                             << zip.readAllStandardError();
        return false;
    }
    return true;
}

// The name and the title are taken over as soon as the report is written. A false result can
// therefore also mean that the report is in place and only its archive failed.
bool QXCVLSupportInfoDocument::saveToPath(const QString& path)
{
    if (!writeReport(path))
        return false;
    m_fileName = QFileInfo(path).absoluteFilePath();
    setWindowTitle(QFileInfo(path).fileName());
    return createArchiveForSavedDoc(path);
}

void QXCVLSupportInfoDocument::saveDocument()
{
    if (!checkSupportInfoDescription())
        return;
    if (m_fileName.isEmpty()) {
        saveAction();
        return;
    }
    saveToPath(m_fileName);
}

void QXCVLSupportInfoDocument::saveAction()
{
    // docShouldBeSaved can ask for a save while the sheet is open, and this test keeps a second
    // sheet from appearing.
    if (m_saveSheet || !checkSupportInfoDescription())
        return;
    auto* sheet = new QFileDialog(this, SILocalizedString(QStringLiteral("Save Support Info")), documentsFolder());
    sheet->setObjectName(QStringLiteral("saveSheet"));
    sheet->setOption(QFileDialog::DontUseNativeDialog);
    sheet->setAcceptMode(QFileDialog::AcceptSave);
    sheet->setNameFilter(QStringLiteral("*.") + QString::fromLatin1(kFileExtension));
    sheet->setDefaultSuffix(QString::fromLatin1(kFileExtension));
    sheet->selectFile(QStringLiteral("cvl_supportInfo"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The signal comes only when the user accepts a file, so a cancelled sheet writes nothing.
    connect(sheet, &QFileDialog::fileSelected, this, [this](const QString& path) { saveToPath(path); });
    m_saveSheet = sheet;
    sheet->open();
}

QString QXCVLSupportInfoDocument::sendFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/corvilo/support");
}

void QXCVLSupportInfoDocument::sendAction()
{
    if (!checkSupportInfoDescription())
        return;
    m_ui->sendProgress->setVisible(true);
    auto stop = qScopeGuard([this] { m_ui->sendProgress->setVisible(false); });
    QDir().mkpath(sendFolder());
    // mkpath leaves the permissions of an existing folder alone, so owner-only access is set
    // before each report is written there.
    QFile::setPermissions(sendFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString file = sendFolder() + QStringLiteral("/cvl_support_info.") + QString::fromLatin1(kFileExtension);
    // The archive is attempted only after the report was written. The report itself is removed
    // next in either case, as only the archive is mailed.
    bool sent = writeReport(file) && createArchiveForSavedDoc(file);
    QFile::remove(file);
    // The archive stays for the mail program until the agent starts again.
    if (sent)
        sent = manager().sendByMailSupportInfoFile(file + QStringLiteral(".zip"),
                                                   QXCVLSupportInfoAgentManager::supportAddresses(),
                                                   m_ui->descriptionView->toPlainText());
    if (!sent) {
        // The archive goes where the user keeps files, to be sent by hand.
        const QString kept = documentsFolder() + QStringLiteral("/cvl_support_info.") +
                             QString::fromLatin1(kFileExtension) + QStringLiteral(".zip");
        const bool archived = QFile::exists(file + QStringLiteral(".zip"));
        // QFile::rename does not overwrite, so a copy kept from an earlier failed sending has to
        // go first.
        QFile::remove(kept);
        const bool moved = archived && QFile::rename(file + QStringLiteral(".zip"), kept);
        // The text depends on whether the archive reached the documents folder. Both values go
        // into one arg call, so a "%2" inside the path is not replaced by the addresses.
        const QString text =
            moved ? SILocalizedString(QStringLiteral("The support info could not be handed to the mail program. "
                                                     "The report is saved as \"%1\"; please send it to %2."))
                        .arg(kept, QXCVLSupportInfoAgentManager::supportAddresses().join(QStringLiteral(", ")))
                  : SILocalizedString(QStringLiteral("The support info could not be written. Please save it with "
                                                     "\"Save As...\" and send the saved file."));
        auto* alert = new QMessageBox(QMessageBox::Warning, SILocalizedString(QStringLiteral("Send failed")), text,
                                      QMessageBox::Ok, this);
        alert->setTextInteractionFlags(Qt::TextSelectableByMouse);
        alert->setObjectName(QStringLiteral("sendFailedAlert"));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        alert->open();
    }
}

void QXCVLSupportInfoDocument::docShouldBeSaved()
{
    // Asked from another program: the report comes to the front, so the user sees what follows.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    // The request only opens the sheet. The description is still required and the user still
    // chooses the file.
    saveAction();
}

void QXCVLSupportInfoDocument::placeOnScreen()
{
    // Centred on the screen of the active window, else the one under the pointer.
    const QWidget* active = QApplication::activeWindow();
    QScreen* screen = active && active != this ? active->screen() : QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize frameExtra = frameGeometry().size() - geometry().size();
    // The window is cut to the screen less its frame, but not below its minimum size. With
    // 1366x728 available and a frame that adds 0x30, a window of 1000x800 becomes 1000x698.
    const QSize fitted = size().boundedTo(area.size() - frameExtra).expandedTo(minimumSize());
    resize(fitted);
    const QSize frame = fitted + frameExtra;
    // In that example the framed window is 1000x728 and lands 183 pixels from the left edge and 0
    // from the top. The max keeps a window larger than the screen from starting above or left of
    // it.
    move(area.x() + std::max(0, (area.width() - frame.width()) / 2),
         area.y() + std::max(0, (area.height() - frame.height()) / 2));
}

void QXCVLSupportInfoDocument::showEvent(QShowEvent* event)
{
    // Spontaneous events come from the window system, for example on restoring a minimised window.
    // With the flag, the window is placed once and later stays where the user has moved it.
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        placeOnScreen();
    }
    QMainWindow::showEvent(event);
}

void QXCVLSupportInfoDocument::cancelAction() { close(); }

// Prints the text view. It returns false only when the user leaves the print dialog without
// accepting; without the dialog it uses the default printer.
bool QXCVLSupportInfoDocument::printShowingPrintPanel(bool showPanels)
{
    QPrinter printer;
    if (showPanels) {
        QPrintDialog panel(&printer, this);
        if (panel.exec() != QDialog::Accepted)
            return false;
    }
    m_ui->supportInfoView->print(&printer);
    return true;
}

// Prints without a dialog. A non-empty "OutputFile" gives a PDF at that path; otherwise the
// default printer is used, and the result is false when there is no valid one.
bool QXCVLSupportInfoDocument::printOperationWithSettings(const QVariantMap& settings)
{
    QPrinter printer;
    const QString output = settings.value(QStringLiteral("OutputFile")).toString();
    if (!output.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(output);
    }
    if (!printer.isValid())
        return false;
    m_ui->supportInfoView->print(&printer);
    return true;
}
