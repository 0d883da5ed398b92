// Replies of the account and MFA service: parsed once, then read as every
// reply record; each either decodes or fails with JsonError.

#include "FuzzSupport.h"

#include "approval/WireRecords.h"
#include "json/Json.h"

using namespace holm;
using namespace holm::approval;

namespace {

template <typename Record> void decode(const boost::json::value &value)
{
    try {
        (void)Record::decode(value);
    } catch (const json::JsonError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    boost::json::value value;
    try {
        value = parseReply(fuzz::bytes(data, size).toByteArray());
    } catch (const json::JsonError &) {
        return 0;
    }
    decode<ChallengeResponse>(value);
    decode<VerifyResponse>(value);
    decode<AccountResponse>(value);
    decode<DevicesResponse>(value);
    decode<PairCreateResponse>(value);
    decode<PairStatusResponse>(value);
    decode<PairConfirmResponse>(value);
    decode<ApprovalCreateResponse>(value);
    decode<ApprovalStatusResponse>(value);
    decode<ServerError>(value);
    return 0;
}
