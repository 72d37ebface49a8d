/*
 * Checks how a session id, attribute bits and a user dictionary become the answers of
 * QXLoginSession. The information comes from a replaced source, from an argument, or from the
 * running system. The source is static state that a default-constructed session reads, so a test
 * that sets it has to put an empty one back.
 */
#include "QXNetWorker/QXLoginSession.h"

#include "corvilo/error.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace qxnetworker;

TEST(LoginSession, ReadsTheGivenSession)
{
    QXLoginSessionInfo info;
    info.sessionId = 7;
    info.attributes = QXLoginSession::GraphicAccess | QXLoginSession::RemoteSession;
    info.dictionary = QVariantMap{{QXLoginSession::kUserIDKey, 1000},
                                  {QXLoginSession::kUserNameKey, QStringLiteral("ann")},
                                  {QXLoginSession::kOnConsoleKey, true}};
    QXLoginSession::setSource([info] { return info; });
    const QXLoginSession session;
    // The session took its information when it was constructed. Resetting the source before the
    // checks keeps it from leaking into later tests.
    QXLoginSession::setSource({});
    EXPECT_EQ(session.getStatus(), 0);
    EXPECT_EQ(session.getSessionID(), 7u);
    EXPECT_TRUE(session.hasGraphicAccess());
    EXPECT_TRUE(session.isRemoteSession());
    // The root and TTY bits were left out of the attributes, so these two must answer false.
    EXPECT_FALSE(session.isRootSession());
    EXPECT_FALSE(session.isTTYAvailable());
    EXPECT_EQ(session.getUserUID(), 1000);
    EXPECT_EQ(session.getSessionUserName(), QStringLiteral("ann"));
    EXPECT_TRUE(session.isSessionOnConsole());
    EXPECT_TRUE(session.isLoginDone());
}

TEST(LoginSession, WithoutDictionaryTheUserReadersThrow)
{
    const QXLoginSession session{QXLoginSessionInfo{}};
    EXPECT_FALSE(session.isSessionInfoAvailable());
    EXPECT_THROW(session.getUserUID(), corvilo::QXException);
    EXPECT_THROW(session.getSessionUserName(), corvilo::QXException);
    // The unset audit id is a valid session id.
    EXPECT_EQ(session.getStatus(), 0);
    // 4294967295 is 2^32 - 1, the value Linux reports for an audit session id that was not set.
    EXPECT_EQ(session.getSessionID(), 4294967295u);
}

TEST(LoginSession, SystemSessionReadsTheAuditId)
{
    QFile file(QStringLiteral("/proc/self/sessionid"));
    if (!file.open(QIODevice::ReadOnly))
        GTEST_FAIL() << "no /proc/self/sessionid here: the kernel keeps no audit session id";
    const QXLoginSessionInfo info = QXLoginSession::readSystemSession();
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(QByteArray::number(info.sessionId), file.readAll().trimmed());
    // The dictionary is optional, so the user name key is looked for only when there is one.
    if (info.dictionary) {
        EXPECT_TRUE(info.dictionary->contains(QXLoginSession::kUserNameKey));
    }
}
