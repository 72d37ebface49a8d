// Predicates over network services for QXNetPrefs::findService.
#pragma once

#include "QXNetCore/QXCFType.h"
#include "QXNetCore/QXNetService.h"

class QXServiceFinderAbstract {
public:
    virtual bool compare(const QXNetService& /*service*/) { return false; }
    virtual ~QXServiceFinderAbstract() = default;
};

// Matches when an accessor of the service gives the wanted value.
template <class T = QXCFType>
class QXServiceFinder : public QXServiceFinderAbstract {
public:
    using Accessor = QString (QXNetService::*)() const;

    QXServiceFinder(const T& wanted, Accessor accessor) : m_wanted(wanted), m_accessor(accessor) {}
    bool compare(const QXNetService& service) override { return T(QVariant((service.*m_accessor)())) == m_wanted; }

private:
    T m_wanted;
    Accessor m_accessor;
};

// Matches when both finders match.
template <class T = QXCFType, class F = QXServiceFinder<T>>
class QXServiceMultiFinder : public QXServiceFinderAbstract {
public:
    QXServiceMultiFinder(const F& first, const F& second) : m_first(first), m_second(second) {}
    bool compare(const QXNetService& service) override { return m_first.compare(service) && m_second.compare(service); }

private:
    F m_first;
    F m_second;
};
