// Message-level conversions: one record with its recipients to the PDUs to send, and the PDUs
// read from one mailbox to records with the parts of concatenated messages joined.
#pragma once

#include "smskit/pdu.h"
#include "smskit/sms.h"

namespace smskit {

// The PDUs for every recipient of the record, recipient after recipient, parts in order.
// The caller owns the list.
pduList* createPduListFromSms(sms& record);

// Appends to `list` the records decoded from `pdus`, parts joined; undecodable PDUs are skipped.
void createSmsListFromPduList(smsList& list, pduList& pdus);

}  // namespace smskit
