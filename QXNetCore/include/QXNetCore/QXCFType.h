// One configuration value (or none), compared by equality only.
#pragma once

#include <QVariant>

enum QXCFTypeErrors {
    QXCFTypeNoError = 0,
    QXCFTypeNotEqual = 1,
    QXCFTypeNotSupported = 2,  // thrown by the ordering operators
};

class QXCFType {
public:
    QXCFType(const QVariant& value = QVariant());
    virtual ~QXCFType();
    QXCFType(const QXCFType&) = default;
    QXCFType& operator=(const QXCFType&) = default;

    // True when both hold none; false when only one does; else the values' equality.
    virtual bool operator==(const QXCFType& other) const;
    // Not supported: each throws QXCFTypeNotSupported.
    virtual bool operator>(const QXCFType& other) const;
    virtual bool operator>=(const QXCFType& other) const;
    virtual bool operator<(const QXCFType& other) const;
    virtual bool operator<=(const QXCFType& other) const;

    bool isNone() const;
    const QVariant& value() const { return m_value; }

private:
    QVariant m_value;
};
