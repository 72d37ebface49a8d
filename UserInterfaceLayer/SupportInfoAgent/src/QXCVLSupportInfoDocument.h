// One support report in its window: live (gathered on this computer while the user looks) or
// opened from a ".cvlsi" file. It saves the report as an XML property list with a zip archive
// beside it, and mails the archive with the user's problem description.
#pragma once

#include "QXCVLSupportInfoContentDataSource.h"
#include "QXSIViews.h"

#include <QMainWindow>
#include <QFileDialog>
#include <QPointer>

#include <memory>

class QXDistributedNotificationCenter;
class QTimer;

namespace Ui {
class QXCVLSupportInfoDocumentForm;
}

class QXCVLSupportInfoDocument : public QMainWindow, public QXCVLSupportInfoProtocol {
    Q_OBJECT
public:
    static constexpr const char kSaveNotification[] = "CVLSupportInfoSaveNotification";
    static constexpr const char kFileExtension[] = "cvlsi";
    enum History { Live = 0, CollectingForSave = 1, Opened = 2 };

    // A live report; `center` carries the save requests (the session bus's by default).
    explicit QXCVLSupportInfoDocument(QXDistributedNotificationCenter* center = nullptr);
    // A report read from a file; none when the file is not a report.
    static QXCVLSupportInfoDocument* openReport(const QString& path, QXDistributedNotificationCenter* center = nullptr);
    ~QXCVLSupportInfoDocument() override;

    // Getters by name, from a fixed table; nothing for any other name.
    QVariant performGetter(const QString& getter) override;

    QByteArray dataRepresentationOfType();
    bool loadDataRepresentation(const QByteArray& data);
    // Writes the report to `path` and archives it beside; false when writing failed.
    bool saveToPath(const QString& path);
    bool createArchiveForSavedDoc(const QString& path);
    bool checkSupportInfoDescription();

    // The Save command: to the document's file, else the save sheet.
    void saveDocument();
    void saveAction();
    void sendAction();
    void cancelAction();
    // The answer to a save request of another program: the window to the front, then the save.
    void docShouldBeSaved();
    // Prints the report's text page: with the print panel, or straight to the printer the
    // settings describe ("OutputFile": a PDF file). False when nothing was printed.
    bool printShowingPrintPanel(bool showPanels);
    bool printOperationWithSettings(const QVariantMap& settings);

    // Shows an item as if the user selected it in the outline.
    void selectItem(const QString& name);
    void selectedInfoAction();
    void selectedProfileAction();
    void updateTable(const QVariantList& records);
    void search();

    int docHistory() const { return m_docHistory; }
    // The user asked for the profiles' full details (the "fullProfileDetails" box of a live report).
    bool fullProfileDetails() const;
    QString fileName() const { return m_fileName; }
    QXCVLSupportInfoContentDataSource* dataSource() const { return m_dataSource.get(); }
    QXCVLSupportInfoOutlineModel* outlineModel() const { return m_outline; }
    QXCVLSITableDataSource* tableDataSource() const { return m_table; }
    // The open save sheet, if any.
    QFileDialog* saveSheet() const { return m_saveSheet; }
    QString selectedItem() const { return m_selectedItem; }
    // The folder a sent report is written to before it is mailed.
    static QString sendFolder();

    static QString kindOf(const QVariant& content);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Unloaded {};
    void placeOnScreen();
    QXCVLSupportInfoDocument(QXDistributedNotificationCenter* center, Unloaded);
    void windowControllerDidLoadNib();
    void showInfoDict(class QTextEdit* view, const QVariantMap& dict);
    void postScrollDown();
    bool queryAccessCode();
    bool isColumnHidden(const QString& identifier) const;
    bool writeReport(const QString& path);

    std::unique_ptr<Ui::QXCVLSupportInfoDocumentForm> m_ui;
    std::unique_ptr<QXCVLSupportInfoContentDataSource> m_dataSource;
    QXCVLSupportInfoOutlineModel* m_outline = nullptr;
    QXCVLSITableDataSource* m_table = nullptr;
    QXCVLSITableDataSource* m_searchTable = nullptr;
    QXSIArrayController m_searchController;
    QVariantList m_shownRecords;
    QTimer* m_scrollTimer = nullptr;
    QPointer<QFileDialog> m_saveSheet;
    QXDistributedNotificationCenter* m_center = nullptr;
    QString m_fileName;
    QString m_selectedItem;
    int m_docHistory = Live;
    bool m_placed = false;
};
