// How an operator lookup asks the user for the country when an MCC belongs to several countries.
// The program installs the country choice window; tests install a scripted chooser.
#pragma once

#include <QList>

#include <memory>

namespace cvl {

class Country;

class CountryChooser {
public:
    virtual ~CountryChooser() = default;
    // Shows the countries in the given order and returns the one chosen; none when the user
    // chose none.
    virtual std::shared_ptr<Country> chooseCountry(const QList<std::shared_ptr<Country>>& countries) = 0;
};

// The chooser of the process; without one no country is chosen.
void setCountryChooser(std::shared_ptr<CountryChooser> chooser);
std::shared_ptr<CountryChooser> countryChooser();

}  // namespace cvl
