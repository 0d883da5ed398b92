# Build-time settings: the remote services' addresses, the referral
# authority's public key, the demonstration issuer's page and the trusted
# envelope digests. Defaults point at a reserved example domain until the
# real services are known; tests hand the services loopback addresses instead.
set(HOLM_ACCOUNT_BASE_URL "https://account.holmcrest.example" CACHE STRING "Base address of the account service")
set(HOLM_MFA_BASE_URL "https://mfa.holmcrest.example" CACHE STRING "Base address of the MFA service")
set(HOLM_WEBSITE_BASE_URL "https://www.holmcrest.example" CACHE STRING "Base address of the web site")
set(HOLM_REFERRAL_AUTHORITY_URL "https://referral.holmcrest.example/v1/referrals" CACHE STRING "Address of the referral authority (path /v1/referrals)")
# 32 raw bytes of an Ed25519 public key as unpadded base64url (43 characters).
# The default is a placeholder that verifies nothing.
set(HOLM_REFERRAL_AUTHORITY_PUBLIC_KEY "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" CACHE STRING "Referral authority Ed25519 public key (base64url, no padding)")
set(HOLM_ISSUER_PAGE_URL "https://issuer.holmcrest.example/" CACHE STRING "Address of the demonstration issuer's web page")

function(holm_require_url name value)
  if(NOT value MATCHES "^https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[^ \t\"\\\\]*)?$")
    message(FATAL_ERROR "${name} is not an absolute address: '${value}'")
  endif()
endfunction()

foreach(_setting HOLM_ACCOUNT_BASE_URL HOLM_MFA_BASE_URL HOLM_WEBSITE_BASE_URL HOLM_REFERRAL_AUTHORITY_URL HOLM_ISSUER_PAGE_URL)
  holm_require_url(${_setting} "${${_setting}}")
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/ReferralAuthorityKey.cmake)
holm_require_referral_key(HOLM_REFERRAL_AUTHORITY_PUBLIC_KEY "${HOLM_REFERRAL_AUTHORITY_PUBLIC_KEY}")

# The trusted digests are those of the four genuine sample images, so the
# genuine samples judge as verified by construction.
set(_holm_genuine_envelopes
  01-jinbon-disaster-management-issued.png
  02-jinbon-bank-marketing-issued.png
  03-jinbon-telecom-marketing-issued.png
  04-pelmora-shopping-issued.png)
set(HOLM_TRUSTED_DIGESTS_CPP "")
foreach(_name IN LISTS _holm_genuine_envelopes)
  set(_file "${PROJECT_SOURCE_DIR}/resources/DemoEnvelopes/${_name}")
  if(EXISTS "${_file}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_file}")
    file(SHA256 "${_file}" _digest)
    string(TOUPPER "${_digest}" _digest)
    string(APPEND HOLM_TRUSTED_DIGESTS_CPP "        QStringLiteral(\"${_digest}\"),\n")
  endif()
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/cmake/BuildSettingsValues.h.in
  ${PROJECT_BINARY_DIR}/generated/holm/BuildSettingsValues.h @ONLY)
