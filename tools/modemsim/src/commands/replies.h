// What every command family uses: its arguments and its replies.
#pragma once

#include "modem.h"

#include <cctype>

namespace modemsim::at {

// Splits a raw argument string into Arg values, reads numbers from them and builds the replies
// that handlers return. splitArgs drops the quotes but records them in quoted, which lets empty()
// tell "" from nothing at all and toInt refuse a quoted number. intArg adds a default and a range
// on top of toInt.
struct Arg {
    QByteArray value;
    bool quoted = false;
    bool empty() const { return value.isEmpty() && !quoted; }
};

// Splits "1,\"IP\",\"a,b\"" at the commas outside quotes.
inline QList<Arg> splitArgs(const QByteArray& args)
{
    // An empty string gives no arguments, but "1," gives two, since the piece after the last comma
    // is added even when blank.
    QList<Arg> out;
    if (args.isEmpty())
        return out;
    Arg cur;
    bool quoted = false;
    for (char c : args) {
        if (c == '"') {
            // Toggling keeps commas inside quotes as text; an unclosed quote takes in the rest of
            // the line.
            quoted = !quoted;
            cur.quoted = true;
            continue;
        }
        if (c == ',' && !quoted) {
            out << cur;
            cur = Arg();
            continue;
        }
        cur.value.append(c);
    }
    out << cur;
    return out;
}

inline bool toInt(const Arg& a, int* v)
{
    // Nine digits at most, so the value fits in an int. Signs fail the digit test below, so a
    // negative result can only be a caller's default.
    if (a.quoted || a.value.isEmpty() || a.value.size() > 9)
        return false;
    for (char c : a.value)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    *v = a.value.toInt();
    return true;
}

// A whole number argument: absent gives def; malformed or outside [min, max] gives false.
inline bool intArg(const QList<Arg>& args, int i, int def, int min, int max, int* v)
{
    // The default skips the range check. Callers with a required argument pass -1 and then test
    // for it.
    if (i >= args.size() || args[i].empty()) {
        *v = def;
        return true;
    }
    return toInt(args[i], v) && *v >= min && *v <= max;
}

inline QByteArray quote(const QString& s) { return '"' + s.toLatin1() + '"'; }

inline bool validPin(const QByteArray& p)
{
    if (p.size() < 4 || p.size() > 8)
        return false;
    for (char c : p)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

using Reply = AtChannel::Reply;
using Final = AtChannel::Final;
using Command = AtChannel::Command;

inline Reply ok(QList<QByteArray> lines = {}) { return {lines, {Final::Ok, 0, {}}}; }
inline Reply error() { return {{}, {Final::Error, 0, {}}}; }
inline Reply cme(int code) { return {{}, {Final::Cme, code, {}}}; }
inline Reply cms(int code) { return {{}, {Final::Cms, code, {}}}; }
inline Reply result(Final::Kind k, QByteArray text = {}) { return {{}, {k, 0, text}}; }

}  // namespace modemsim::at
