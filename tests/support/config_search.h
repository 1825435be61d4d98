// The plain searches of the configuration files from their start, without
// an index: what the indexed lookups must give, token for token.
#pragma once

#include <string>
#include <string_view>

#include "base/tables.h"
#include "base/token_reader.h"
#include "config/config.h"

// As the loop "while (!eof()) { if (!(in >> t)) break; if (t == wanted)
// return true; } return false;". Fatal when a read fails before the end.
bool searchToken(TokenReader& in, std::string_view wanted, const char* fileName);

// findFragments searched from the start of config.
bool findFragmentsIn(TokenReader& config, const std::string& identifier, FragmentTable& table);

// readFragmentLine searched from the end of the commentary of config.
FragmentLine readFragmentLineIn(TokenReader& config, const std::string& identifier, int fragmentIndex,
                                const FragmentDef& fragment);

// findIsotopes searched from the start of config.
IsotopeData findIsotopesIn(TokenReader& config, const std::string& name);
