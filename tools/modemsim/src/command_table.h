// The command table: a command name (the same handler for all its forms: set, read "?", test
// "=?" and execute) maps to its handler. A prefix entry takes every other name that starts with
// it, so a family can answer commands it does not list. A listed name wins over any prefix;
// prefixes are tried in the order they were added.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <utility>

namespace modemsim {

template <typename Handler>
class CommandTable {
public:
    // False (and nothing added) when the name or prefix is in the table already.
    bool add(const QByteArray& name, Handler handler, bool prefix = false)
    {
        if (prefix) {
            for (const auto& p : m_prefixes)
                if (p.first == name)
                    return false;
            m_prefixes.append({name, handler});
            return true;
        }
        if (m_names.contains(name))
            return false;
        m_names.insert(name, handler);
        return true;
    }

    // The handler of a command name; a default-constructed Handler when nothing matches.
    Handler find(const QByteArray& name) const
    {
        if (auto it = m_names.constFind(name); it != m_names.cend())
            return *it;
        for (const auto& p : m_prefixes)
            if (name.startsWith(p.first))
                return p.second;
        return Handler{};
    }

private:
    QHash<QByteArray, Handler> m_names;
    QList<std::pair<QByteArray, Handler>> m_prefixes;
};

}  // namespace modemsim
