# The configure step's check of the referral authority's key setting, run as
# a script: cmake -DMODULE=<cmake/ReferralAuthorityKey.cmake> -P <this file>.
# Each key is checked in a child cmake, since a refused key ends its script.

cmake_minimum_required(VERSION 3.25)

if(DEFINED KEY)
  include(${MODULE})
  holm_require_referral_key(HOLM_REFERRAL_AUTHORITY_PUBLIC_KEY "${KEY}")
  return()
endif()

include(${MODULE})
set(_failures 0)

# The decoder reads base64url as the application does.
holm_base64url_to_hex(_hex "PUAXw-hDiVqStwqnTRt-vJyYLM8uxJaMwM1V8Sr0Zgw")
if(NOT _hex STREQUAL "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c")
  message(SEND_ERROR "base64url decoded to ${_hex}")
  math(EXPR _failures "${_failures} + 1")
endif()

# key|expected: accepted or refused
set(_cases
  # RFC 8032 section 7.1, tests 1, 2 and 3: genuine keys
  "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo|accepted"
  "PUAXw-hDiVqStwqnTRt-vJyYLM8uxJaMwM1V8Sr0Zgw|accepted"
  "_FHNjmIYoaONpH7QAjDwWAgW7RO6MwOsXeuRFUiQgCU|accepted"
  # the bits past the last byte are not looked at, as the application's decoder
  "PUAXw-hDiVqStwqnTRt-vJyYLM8uxJaMwM1V8Sr0Zgz|accepted"
  # the placeholder the application verifies nothing with
  "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA|accepted"
  # the placeholder's bytes in another text (the bits past the last byte set)
  "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB|refused"
  "not*base64url|refused"
  "PUAXw-hDiVqStwqnTRt-vJyYLM8uxJaMwM1V8Sr0Zg+|refused"
  "PUAXw-hDiVqStwqnTRt-vJyYLM8uxJaMwM1V8Sr0Zgw=|refused"
  # one character short or over: 31 or 33 bytes, or no whole number of bytes
  "PUAXw-hDiVqStwqnTRt-vJyYLM8uxJaMwM1V8Sr0Zg|refused"
  "PUAXw-hDiVqStwqnTRt-vJyYLM8uxJaMwM1V8Sr0ZgwA|refused"
  "PUAXw-hDiVqStwqnTRt-vJyYLM8uxJaMwM1V8Sr0ZgwAA|refused"
  # y = p - 2 is written canonically; y = p + 2 (2 the long way, either sign
  # of x) and 2^255 - 1 are not
  "6________________________________________38|accepted"
  "7________________________________________38|refused"
  "7_________________________________________8|refused"
  "_________________________________________38|refused"
  # the eight points of small order, then their other encodings
  "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA|refused"
  "7P_______________________________________38|refused"
  "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA|refused"
  "JuiVj8KyJ7BFw_SJ8u-Y8NXfrAXTxjM5sTgCiG1T_AU|refused"
  "JuiVj8KyJ7BFw_SJ8u-Y8NXfrAXTxjM5sTgCiG1T_IU|refused"
  "xxdqcD1N2E-6PAt2DRBnDyogU_osOczGTsf9d5KsA3o|refused"
  "xxdqcD1N2E-6PAt2DRBnDyogU_osOczGTsf9d5KsA_o|refused"
  "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA|refused"
  "7P________________________________________8|refused"
  "7f_______________________________________38|refused"
  "7f________________________________________8|refused"
  "7v_______________________________________38|refused"
  "7v________________________________________8|refused")

foreach(_case IN LISTS _cases)
  string(REPLACE "|" ";" _parts "${_case}")
  list(GET _parts 0 _key)
  list(GET _parts 1 _expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -DMODULE=${MODULE} -DKEY=${_key} -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE _result OUTPUT_QUIET ERROR_VARIABLE _error)
  if(_result EQUAL 0)
    set(_outcome accepted)
  else()
    set(_outcome refused)
  endif()
  if(NOT _outcome STREQUAL _expected)
    message(SEND_ERROR "${_key}: ${_outcome}, expected ${_expected}\n${_error}")
    math(EXPR _failures "${_failures} + 1")
  endif()
endforeach()

if(_failures GREATER 0)
  message(FATAL_ERROR "${_failures} key setting case(s) failed")
endif()
