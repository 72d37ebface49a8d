#include "qxsms/QXStatusNotifyHandler.h"

#include "corvilo/QXDistributedNotificationCenter.h"
#include "corvilo/clock.h"

#include <algorithm>
#include <memory>

namespace {

const QString kMsg = QStringLiteral("StatusMsg");
const QString kTimed = QStringLiteral("StatusTimed");
const QString kDate = QStringLiteral("StatusSMSDate");
const QString kNumber = QStringLiteral("StatusSMSNumber");

std::unique_ptr<QXStatusNotifyHandler>& processHandler()
{
    static std::unique_ptr<QXStatusNotifyHandler> handler;
    return handler;
}

template <typename T>
void addOnce(std::vector<T*>& list, T* observer)
{
    if (observer && std::find(list.begin(), list.end(), observer) == list.end())
        list.push_back(observer);
}

template <typename T>
void removeFrom(std::vector<T*>& list, T* observer)
{
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

}  // namespace

QXStatusNotifyHandler::QXStatusNotifyHandler(const QString& reference, QXDistributedNotificationCenter* center)
    : m_reference(reference), m_center(center ? center : &QXDistributedNotificationCenter::defaultCenter())
{
    m_center->addObserver(this, QLatin1String(kStatusMenuNotification), m_reference,
                          [this](const QString&, const QString&, const QVariantMap& info) {
                              showMenueInfoNotification(info);
                          });
    m_center->addObserver(this, QLatin1String(kBubbleNotification), m_reference,
                          [this](const QString&, const QString&, const QVariantMap& info) {
                              messageBubbleNotification(info);
                          });
    m_center->addObserver(this, QLatin1String(kSMSNotification), m_reference,
                          [this](const QString&, const QString&, const QVariantMap& info) {
                              messageSMSNotification(info);
                          });
}

QXStatusNotifyHandler::~QXStatusNotifyHandler()
{
    m_center->removeObserver(this);
}

void QXStatusNotifyHandler::addStatusMenueObserver(StatusMenuMsgProtocol* o) { addOnce(m_statusMenuObservers, o); }
void QXStatusNotifyHandler::removeStatusMenueObserver(StatusMenuMsgProtocol* o) { removeFrom(m_statusMenuObservers, o); }
void QXStatusNotifyHandler::addMessageBubbleObserver(MessageBubbleProtocol* o) { addOnce(m_messageBubbleObservers, o); }
void QXStatusNotifyHandler::removeMessageBubbleObserver(MessageBubbleProtocol* o) { removeFrom(m_messageBubbleObservers, o); }
void QXStatusNotifyHandler::addMessageSMSObserver(MessageSMSProtocol* o) { addOnce(m_messageSMSObservers, o); }
void QXStatusNotifyHandler::removeMessageSMSObserver(MessageSMSProtocol* o) { removeFrom(m_messageSMSObservers, o); }

void QXStatusNotifyHandler::post(const char* name, const QVariantMap& userInfo)
{
    m_center->post(QLatin1String(name), m_reference, userInfo);
}

void QXStatusNotifyHandler::sendStatusMenuMsg(const QString& text)
{
    post(kStatusMenuNotification, {{kMsg, text.isNull() ? QString(QLatin1String("")) : text}, {kTimed, -1.0}});
}

void QXStatusNotifyHandler::sendTimedStatusMenuMsg(const QString& text, double staySeconds)
{
    post(kStatusMenuNotification, {{kMsg, text.isNull() ? QString(QLatin1String("")) : text},
                                   {kTimed, staySeconds < 0 ? 0.0 : staySeconds}});
}

void QXStatusNotifyHandler::clearStatusMenuMsg()
{
    post(kStatusMenuNotification, {{kMsg, QString(QLatin1String(""))}, {kTimed, -2.0}});
}

void QXStatusNotifyHandler::sendMessageBubble(const QString& text, unsigned attributes)
{
    post(kBubbleNotification, {{kMsg, text.isNull() ? QString(QLatin1String("")) : text}, {kTimed, attributes}});
}

void QXStatusNotifyHandler::clearMessageBubble()
{
    sendMessageBubble(QString(), 0);
}

void QXStatusNotifyHandler::sendMessageSMS(const QString& text, const QDateTime& date, const QString& number,
                                           unsigned attributes)
{
    const QDateTime when = date.isValid() ? date : QDateTime::currentDateTimeUtc();
    post(kSMSNotification, {{kMsg, text.isNull() ? QString(QLatin1String("")) : text},
                            {kTimed, attributes},
                            {kDate, corvilo::toAbsoluteTime(when)},
                            {kNumber, number.isNull() ? QString(QLatin1String("")) : number}});
}

void QXStatusNotifyHandler::clearMessageSMS()
{
    sendMessageSMS(QString(), QDateTime(), QString(), 0);
}

void QXStatusNotifyHandler::showMenueInfoNotification(const QVariantMap& info)
{
    if (info.isEmpty())
        return;
    const QString text = info.value(kMsg).toString();
    const double s = info.value(kTimed).toDouble();
    const auto observers = m_statusMenuObservers;
    for (auto* o : observers) {
        if (s == -1)
            o->sendStatusMenuMsg(text);
        else if (s >= 0)
            o->sendTimedStatusMenuMsg(text, s);
        else
            o->clearStatusMenuMsg();
    }
}

void QXStatusNotifyHandler::messageBubbleNotification(const QVariantMap& info)
{
    if (info.isEmpty())
        return;
    const QString text = info.value(kMsg).toString();
    const unsigned a = info.value(kTimed).toUInt();
    const auto observers = m_messageBubbleObservers;
    for (auto* o : observers) {
        if (a)
            o->sendMessageBubble(text, a);
        else
            o->clearMessageBubble();
    }
}

void QXStatusNotifyHandler::messageSMSNotification(const QVariantMap& info)
{
    if (info.isEmpty())
        return;
    const QString text = info.value(kMsg).toString();
    const unsigned a = info.value(kTimed).toUInt();
    const QVariant when = info.value(kDate);
    const QDateTime date = when.canConvert<double>() && when.isValid() ? corvilo::fromAbsoluteTime(when.toDouble())
                                                                       : QDateTime();
    const QString number = info.value(kNumber).toString();
    const auto observers = m_messageSMSObservers;
    for (auto* o : observers) {
        if (a)
            o->sendMessageSMS(text, date, number, a);
        else
            o->clearMessageSMS();
    }
}

QXStatusNotifyHandler& QXDefaultStatusNotifyHandler::defaultStatusNotifyHandler()
{
    auto& handler = processHandler();
    if (!handler)
        handler = std::make_unique<QXStatusNotifyHandler>();
    return *handler;
}

bool QXDefaultStatusNotifyHandler::createDefaultStatusNotifyHandler(const QString& reference,
                                                                    QXDistributedNotificationCenter* center)
{
    auto& handler = processHandler();
    if (!handler)
        handler = std::make_unique<QXStatusNotifyHandler>(reference, center);
    return handler != nullptr;
}

QXNotificationHandler& QXNotificationHandler::sharedQXNotificationHandler()
{
    static auto* shared = new QXNotificationHandler;
    return *shared;
}

QString QXNotificationHandler::recalcStringLen(const QString& text, int maxLen)
{
    if (text.size() < maxLen)
        return text;
    qsizetype keep = std::max(0, maxLen - 2);
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QStringLiteral("...");
}

void QXNotificationHandler::sendStatusMenuMsg(const QString& text)
{
    QXDefaultStatusNotifyHandler::defaultStatusNotifyHandler().sendStatusMenuMsg(recalcStringLen(text, kStatusMenuLimit));
}

void QXNotificationHandler::sendTimedStatusMenuMsg(const QString& text, double staySeconds)
{
    QXDefaultStatusNotifyHandler::defaultStatusNotifyHandler().sendTimedStatusMenuMsg(
        recalcStringLen(text, kStatusMenuLimit), staySeconds);
}

void QXNotificationHandler::clearStatusMenuMsg()
{
    QXDefaultStatusNotifyHandler::defaultStatusNotifyHandler().clearStatusMenuMsg();
}

void QXNotificationHandler::sendMessageBubble(const QString& text, unsigned attributes)
{
    QXDefaultStatusNotifyHandler::defaultStatusNotifyHandler().sendMessageBubble(recalcStringLen(text, kBubbleLimit),
                                                                                 attributes);
}

void QXNotificationHandler::clearMessageBubble()
{
    QXDefaultStatusNotifyHandler::defaultStatusNotifyHandler().clearMessageBubble();
}

void QXNotificationHandler::sendMessageSMS(const QString& text, const QDateTime& date, const QString& number,
                                           unsigned attributes)
{
    QXDefaultStatusNotifyHandler::defaultStatusNotifyHandler().sendMessageSMS(recalcStringLen(text, kSMSLimit), date,
                                                                              number, attributes);
}

void QXNotificationHandler::clearMessageSMS()
{
    QXDefaultStatusNotifyHandler::defaultStatusNotifyHandler().clearMessageSMS();
}
