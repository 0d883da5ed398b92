# Checks of the referral authority's public key setting, kept apart from the
# other settings so that a script (cmake -P) can run them on their own.

# The bytes of unpadded base64url text as lower-case hex, two digits a byte;
# the bits of an incomplete last byte are dropped.
function(holm_base64url_to_hex out text)
  set(_alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_")
  set(_digits "0123456789abcdef")
  set(_hex "")
  set(_acc 0)
  set(_bits 0)
  string(LENGTH "${text}" _length)
  if(_length GREATER 0)
    math(EXPR _last "${_length} - 1")
    foreach(_i RANGE 0 ${_last})
      string(SUBSTRING "${text}" ${_i} 1 _char)
      string(FIND "${_alphabet}" "${_char}" _value)
      if(_value LESS 0)
        message(FATAL_ERROR "'${text}' is not base64url text")
      endif()
      math(EXPR _acc "((${_acc} << 6) | ${_value}) & 4095")
      math(EXPR _bits "${_bits} + 6")
      if(_bits GREATER_EQUAL 8)
        math(EXPR _bits "${_bits} - 8")
        math(EXPR _high "(${_acc} >> (${_bits} + 4)) & 15")
        math(EXPR _low "(${_acc} >> ${_bits}) & 15")
        string(SUBSTRING "${_digits}" ${_high} 1 _h)
        string(SUBSTRING "${_digits}" ${_low} 1 _l)
        string(APPEND _hex "${_h}${_l}")
      endif()
    endforeach()
  endif()
  set(${out} "${_hex}" PARENT_SCOPE)
endfunction()

# The setting must be a key the application verifies with: 43 characters of
# base64url text (32 bytes), the canonical encoding of a point (y below
# 2^255 - 19), and not a point of small order: under such a key anyone can
# forge a decision (R the neutral point, S = 0 verifies for a share of all
# messages). Any other key fails every decision at run time, with nothing
# but the default failure text to show for it. The all-zero placeholder,
# which the application refuses to verify anything with, is the one such key
# let through, so a build without the real key still configures. As the
# application's decoder, the bits past the last byte are not looked at.
function(holm_require_referral_key name value)
  if(value STREQUAL "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")
    return()
  endif()
  if(NOT value MATCHES "^[A-Za-z0-9_-]+$")
    message(FATAL_ERROR "${name} is not base64url text: '${value}'")
  endif()
  string(LENGTH "${value}" _length)
  if(NOT _length EQUAL 43)
    message(FATAL_ERROR "${name} must be 43 characters of base64url text (a 32-byte Ed25519 key), "
      "not ${_length}: '${value}'")
  endif()
  holm_base64url_to_hex(_key "${value}")
  # The sign bit of x does not change the order: compare y alone.
  string(SUBSTRING "${_key}" 0 62 _head)
  string(SUBSTRING "${_key}" 62 2 _top)
  math(EXPR _high "(0x${_top} >> 4) & 7")
  string(SUBSTRING "${_top}" 1 1 _low)
  set(_y "${_head}${_high}${_low}")
  # y is written little-endian: at or above p = 2^255 - 19 only from ed ff .. ff 7f on.
  if(_y MATCHES "^(e[d-f]|f[0-9a-f])(ff)+7f$")
    message(FATAL_ERROR "${name} is not the canonical encoding of an Ed25519 point (y is not below 2^255 - 19): '${value}'")
  endif()
  # The eight points of small order by y (each with both signs of x), and
  # the two among them whose y can also be written as y + p.
  set(_smallOrderY
    0000000000000000000000000000000000000000000000000000000000000000
    0100000000000000000000000000000000000000000000000000000000000000
    26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05
    c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a
    ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f
    edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f
    eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f)
  if(_y IN_LIST _smallOrderY)
    message(FATAL_ERROR "${name} is an Ed25519 point of small order, under which decisions can be forged: '${value}'")
  endif()
endfunction()
