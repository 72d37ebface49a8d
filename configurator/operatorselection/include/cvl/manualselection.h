// The choices of the manual network settings selection that do not depend on its window: which
// countries a filter shows, how same-name operators are grouped and which group member the SIM
// stands for.
#pragma once

#include "cvl/configs.h"
#include "cvl/country.h"
#include "cvl/networkoperator.h"

#include <QList>
#include <QString>

#include <memory>

namespace cvl {

// True for an empty filter, or when the filter occurs in the long or the short name (any case).
bool countryMatchesFilter(const Country& country, const QString& filter);

// Real operators of the same name (exact) and the same non-empty group id (any case) become one
// GroupedREALNOs at the place of their first member; the absorbed ones are removed from `reals`.
// A lone operator stays itself.
QList<std::shared_ptr<GroupedNetworksOrNetworkOperator>> combineGroupedNetworksWithSameNames(
    QList<std::shared_ptr<REALNO>>& reals);

// The member of the group that the SIM's IMSI names: the last member with the IMSI's MCC and MNC
// (the MNC read with the chosen country's MNC length, only when that country has the MCC); the
// first member when none matches or the IMSI is shorter than 6 characters. None for an empty group.
std::shared_ptr<NetworkOperator> groupMemberForSim(const GroupedREALNOs& group,
                                                   const std::shared_ptr<Country>& chosenCountry,
                                                   const QString& imsi);

// A row of the operator list: its text and its record (a REALNO, an MVNO or a GroupedREALNOs).
struct OperatorRow {
    QString text;
    std::shared_ptr<GroupedNetworksOrNetworkOperator> tag;
};

// The operator list of a country, through GlobalDBProperties::dbComm: each real operator or
// group with settings, each followed by its virtual operators with settings as "+ <name>" (also
// when the real operator itself has none and got no row).
QList<OperatorRow> operatorRowsForCountry(const std::shared_ptr<Country>& country);

// The operator's settings of the types gprs, umts, edge, wap and mms, in this order, each type by
// priority; empty without an operator.
QList<std::shared_ptr<Config>> configsForOperator(const std::shared_ptr<NetworkOperator>& op);

// What the manual selection leaves once its window has closed: at most one of the two flags is
// true; the chosen records stay readable either way.
struct ManualSelectionResult {
    bool configChoosed = false;
    bool customSettingsChoosed = false;
    std::shared_ptr<Country> country;
    std::shared_ptr<NetworkOperator> op;
    std::shared_ptr<Config> config;
};

// Shows the manual selection modally with the last choice preselected (either may be none).
class ManualSelectionRunner {
public:
    virtual ~ManualSelectionRunner() = default;
    virtual ManualSelectionResult run(const std::shared_ptr<NetworkOperator>& op, const std::shared_ptr<Config>& config) = 0;
};

// The program installs the window's runner, tests a scripted one; none removes it.
void setManualSelectionRunner(std::shared_ptr<ManualSelectionRunner> runner);
// Runs the installed runner; without one the selection counts as cancelled.
ManualSelectionResult runManualSelection(const std::shared_ptr<NetworkOperator>& op, const std::shared_ptr<Config>& config);

}  // namespace cvl
