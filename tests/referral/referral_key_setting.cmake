# The configure step's check of the referral authority's key setting, run as
# a script: cmake -DMODULE=<cmake/ReferralAuthorityKey.cmake>
# -DKEYS=<tests/data/referral-key-settings.txt> -P <this file>.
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

# The table the application's own check is held to as well.
file(STRINGS ${KEYS} _lines REGEX "^[^#]")
if(NOT _lines)
  message(FATAL_ERROR "no key settings in ${KEYS}")
endif()
foreach(_line IN LISTS _lines)
  string(REPLACE " " ";" _parts "${_line}")
  list(GET _parts 0 _key)
  list(GET _parts 1 _expected)
  if(_expected STREQUAL "placeholder")
    set(_expected accepted)
  elseif(_expected STREQUAL "form")
    set(_expected refused)
  endif()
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
