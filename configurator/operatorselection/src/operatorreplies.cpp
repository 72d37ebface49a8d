#include "cvl/operatorreplies.h"

#include "cvl/resourcemanager.h"
#include "cvl/textutil.h"

#include "corvilo/at/replies.h"

#include <algorithm>

namespace cvl {

namespace {

using text::contains;
using text::inStr;
using text::same;

const QString kQuote = QStringLiteral("\"");

bool isOperatorId(const QString& id)
{
    if (id.size() != 5 && id.size() != 6)
        return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Inserts the text at the position unless a row equals it already.
void insertOnce(PopupRows& popup, int position, const QString& row)
{
    for (const QString& r : popup.rows)
        if (same(r, row))
            return;
    popup.insert(position, row);
}

QString operatorLabel(const OperatorNames& names, const QString& opsId)
{
    return names.countryNameShort + u' ' + names.name + QStringLiteral(" * [ID: ") + opsId + u']';
}

}  // namespace

PopupTexts PopupTexts::fromTable()
{
    using GlobalsAndUtils::texte;
    return {texte(370), texte(374), texte(375), texte(389), texte(390), texte(395), texte(399)};
}

void PopupRows::insert(int position, const QString& text)
{
    position = std::clamp(position, 0, count());
    rows.insert(position, text);
    if (selected >= position)
        ++selected;
}

void PopupRows::remove(int index)
{
    if (index < 0 || index >= count())
        return;
    rows.removeAt(index);
    if (selected > index)
        --selected;
    else if (selected == index)
        selected = std::min(index, count() - 1);
}

int PopupRows::indexContaining(const QString& text) const
{
    if (text.isEmpty())
        return -1;
    for (int i = 0; i < count(); ++i)
        if (contains(rows[i], text))
            return i;
    return -1;
}

std::optional<QString> prettyOperator(const OperatorLookup& lookup, const QString& opsId)
{
    const std::optional<OperatorNames> names = lookup.find(opsId);
    if (!names)
        return std::nullopt;
    return operatorLabel(*names, opsId);
}

QString normalizeHalvikAndMerlinReply(const QString& textIn)
{
    if (textIn.isEmpty())
        return textIn;
    QString t = text::replaceAll(textIn, QStringLiteral("+cops: "), QString());
    t.replace(u'\r', u',');
    t.remove(u'\n');
    return t;
}

QString normalizeTR330Reply(const QString& textIn, const QString& sendeString)
{
    if (textIn.isEmpty())
        return textIn;
    QString t = normalizeHalvikAndMerlinReply(textIn);
    if (sendeString.toUpper().contains(QStringLiteral("+COPS=?"))) {
        const QString ranges = QStringLiteral(",,(0,1,2,3,4),(0,1,2)");
        t = text::replaceAll(t, ranges, QString());
        t = text::replaceAll(t, QStringLiteral("),,("), QStringLiteral("),("));
        t = text::replaceAll(t, QStringLiteral(",,OK,"), ranges + QStringLiteral("\n\rOK"));
    }
    return t;
}

ListReplyOutcome handleListReply(const QString& reply, const PopupRows& before, const ListReplyDevice& device,
                                 const OperatorLookup& lookup, const PopupTexts& texts)
{
    ListReplyOutcome out;
    PopupRows& popup = out.popup;
    popup = before;
    popup.remove(popup.indexContaining(texts.waiting));

    const std::optional<QString> after =
        corvilo::at::infoText(reply, QStringLiteral("+cops"), corvilo::at::PrefixMatch::Anywhere);
    if (after) {
        const bool halvikId = device.modemId == 1901 || device.modemId == 1801;
        QString list;
        if (device.modemTyp == 6 || device.modemTyp == 13 || device.modemTyp == 15 || halvikId) {
            // The normalisers drop "+cops: " in any case and entries are read from their "(": the
            // prefix's case does not matter.
            const QString from = QStringLiteral("+cops:") + *after;
            if (device.modemTyp == 6 || device.modemTyp == 15 || contains(device.modemName, QStringLiteral("Korvane EDGE")))
                list = normalizeHalvikAndMerlinReply(from);
            else if (device.modemTyp == 13)
                list = normalizeTR330Reply(from, device.sendeString);
            else
                list = normalizeHalvikAndMerlinReply(from);
        } else {
            list = *after;
        }
        // This family sends no ranges after its entries.
        corvilo::at::NetworkEntries entries = corvilo::at::NetworkEntries::BeforeRanges;
        if (device.modemTyp == 17) {
            entries = corvilo::at::NetworkEntries::All;
            list = list.left(list.lastIndexOf(u')') + 1) + u',';
        }
        const QList<corvilo::at::Network> networks = corvilo::at::networkEntries(list, entries);
        if (networks.isEmpty())
            out.askAgain = true;
        for (const corvilo::at::Network& network : networks) {
            if (text::val(network.numeric) > 0 && (network.status == 1 || network.status == 2)) {
                const QString label = prettyOperator(lookup, network.numeric).value_or(network.numeric);
                insertOnce(popup, 1, u'[' + texts.operatorMarker + QStringLiteral("] ") + label);
            }
        }
    }

    if (popup.count() > 0 && contains(popup.rows.first(), texts.operatorRowMarker()))
        insertOnce(popup, popup.count(), texts.automaticEntry);
    if (popup.count() >= 2) {
        popup.selected = 0;
        if (same(popup.rows.last(), texts.listEntry))
            popup.remove(popup.count() - 1);
        else if (same(popup.rows[popup.count() - 2], texts.listEntry))
            popup.remove(popup.count() - 2);
        insertOnce(popup, popup.count(), texts.refresh);
        insertOnce(popup, 0, texts.heading);
    }
    return out;
}

SetReplyOutcome handleSetReply(const QString& reply, const PopupRows& before,
                               const std::optional<QString>& manualSelectedNetwork, const OperatorLookup& lookup,
                               const PopupTexts& texts)
{
    SetReplyOutcome out;
    PopupRows& popup = out.popup;
    popup = before;

    const int m = inStr(reply, QStringLiteral("cops=4,2")) + inStr(reply, QStringLiteral("cops=1,2")) +
                  inStr(reply, QStringLiteral("cops: 1,2"));
    if (m >= 2) {
        const int k = int(corvilo::at::okAt(reply, corvilo::at::OkSearch::First, m - 1).value_or(-1)) + 1;
        if (k < 11) {
            out.kind = SetReplyKind::ManualRefused;
            return out;
        }
        out.kind = SetReplyKind::ManualSelected;
        QString selectedId;
        if (manualSelectedNetwork) {
            selectedId = *manualSelectedNetwork;
            const int marker = inStr(selectedId, kStateToSet);
            if (marker > 0)
                selectedId = text::mid(selectedId, marker + int(kStateToSet.size()));
            out.manualSelectedNetwork = selectedId;
        }
        for (int i = popup.count() - 1; i >= 0; --i)
            if (!contains(popup.rows[i], texts.operatorRowMarker()))
                popup.remove(i);
        const int operatorRows = popup.count();
        if (popup.indexContaining(texts.refresh) < 0)
            popup.add(texts.refresh);
        popup.insert(popup.count(), texts.automatic);
        if (!selectedId.isEmpty()) {
            for (int i = 0; i < operatorRows; ++i) {
                if (contains(popup.rows[i], selectedId)) {
                    popup.selected = i;
                    break;
                }
            }
        }
        return out;
    }

    const int automaticAt = inStr(reply, QStringLiteral("cops: 0,2"));
    const int q = automaticAt + inStr(reply, QStringLiteral("cops=0"));
    if (q < 2)
        return out;
    if (!corvilo::at::okAt(reply, corvilo::at::OkSearch::First, q - 1)) {
        out.kind = SetReplyKind::AutomaticWithoutOk;
        return out;
    }
    out.kind = SetReplyKind::AutomaticSelected;
    for (int i = popup.count() - 1; i >= 0; --i)
        if (contains(popup.rows[i], texts.automaticEntry))
            popup.remove(i);
    // The ID is every digit between the quotes of "+COPS: 0,2,"<id>"".
    const QString id = automaticAt > 0 ? corvilo::at::automaticOperatorId(reply) : QString();
    if (popup.indexContaining(texts.refresh) < 0)
        popup.add(texts.refresh);
    popup.insert(0, prettyOperator(lookup, id).value_or(QString()));
    popup.selected = 0;
    return out;
}

std::optional<QString> operatorIdFromRow(const QString& row)
{
    QString id;
    const int at = inStr(row, QStringLiteral("ID: "));
    if (at > 0) {
        id = text::mid(row, at + 4);
        id.chop(1);
    } else {
        const int bracket = inStr(row, QStringLiteral("] "));
        if (bracket == 0)
            return std::nullopt;
        id = text::mid(row, bracket + 2).trimmed();
    }
    if (!isOperatorId(id))
        return std::nullopt;
    return id;
}

QString setFirstCommand(int modemTyp)
{
    return modemTyp == 10 || modemTyp == 20 ? QStringLiteral("ATI3") : QStringLiteral("AT");
}

QString setCommandPrefix(const SetCommandDevice& device)
{
    const bool fallback = device.modemTyp == 10 || device.isHalvikTR310 || (device.modemTyp == 20 && !device.isKorvaneMaxEmea);
    return fallback ? QStringLiteral("AT+COPS=4,2,") : QStringLiteral("AT+COPS=1,2,");
}

QString setCommand(const SetCommandDevice& device, const QString& opsId)
{
    return setCommandPrefix(device) + kQuote + opsId + kQuote + QStringLiteral(";+cops?");
}

QString automaticCommand(int modemTyp)
{
    if (modemTyp == 10)
        return QStringLiteral("AT_OSBM?;+COPS=3,2;+cops=0;") + QStringLiteral("+cops?");
    if (modemTyp == 14)
        return QStringLiteral("AT+COPS=0;+COPS=3,2;") + QStringLiteral("+cops?");
    return QStringLiteral("AT+cops=0;") + QStringLiteral("+cops?");
}

}  // namespace cvl
