// The packet-data context and quality-of-service commands that a connection profile carries,
// built from the modem-session record right before every hand-over.
#pragma once

namespace cvl::DialupNetwork {

// Builds GlobalsAndUtils::GDCONT (the AT+CGDCONT script line) and the CID and strCMD of both
// quality-of-service records, which must exist. Operator "26202" first gets the class limits of F_GQ.
void Make_GPRSsettings();

// Lowers every class of GQREQ and GQMIN that is at or above its limit to the limit.
void F_GQ();

}  // namespace cvl::DialupNetwork
