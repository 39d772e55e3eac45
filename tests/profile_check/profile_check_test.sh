#!/usr/bin/env bash
# The configure-time check of the service profile: each malformed profile of the
# table stops the check with its line and key named; the demo profile passes;
# and a real configure of the project with a malformed profile stops before
# anything is built.
# usage: profile_check_test.sh SOURCE_DIR WORK_DIR CMAKE GENERATOR C_COMPILER CXX_COMPILER
set -u
shopt -s lastpipe   # "edit | check": check runs in this shell and counts its failures
src=$1 work=$2 cmake=$3 generator=$4 cc=$5 cxx=$6
good=$src/profile/demo.profile
rm -rf "$work/cases" && mkdir -p "$work/cases"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

line_of() { grep -n "^$1 " "$good" | cut -d: -f1; }
last_line=$(wc -l < "$good")
set_value() { sed "s|^$1 .*|$1 = $2|" "$good"; }

check() {   # name, expected fragments...; the profile on stdin
    local name=$1; shift
    local file=$work/cases/$name.profile
    cat > "$file"
    local out rc
    out=$("$cmake" -DQZ_PROFILE="$file" -DQZ_PROFILE_CHECK_DIR="$work/checker" -P "$src/cmake/profile_check.cmake" 2>&1)
    rc=$?
    if [ "$rc" -eq 0 ]; then fail "$name: the check passed"; return; fi
    local want
    for want in "$@"; do
        [[ $out == *"$want"* ]] || fail "$name: no \"$want\" in: $out"
    done
}

# name | edit of the demo profile | what the message must name
set_value viewstr_drop seven        | check bad_number      "line $(line_of viewstr_drop): viewstr_drop is not a number"
set_value viewstr_drop -1           | check negative_number "line $(line_of viewstr_drop): viewstr_drop is not a number"
set_value login_user_salt qzu       | check short_salt      "line $(line_of login_user_salt): login_user_salt is not 4 lowercase letters"
set_value session_salt_a SESSQZA    | check upper_salt      "line $(line_of session_salt_a): session_salt_a is not 7 lowercase letters"
set_value checkcode_salt 16x        | check checkcode       "line $(line_of checkcode_salt): checkcode_salt is not 3 decimal digits"
set_value discovery_host 127.0.0.1  | check no_port         "line $(line_of discovery_host): discovery_host is not host:port"
set_value banner_host 127.0.0.1:70000 | check big_port      "line $(line_of banner_host): banner_host is not host:port"
set_value website_url ftp://x/      | check web_address     "line $(line_of website_url): website_url is not an http:// or https:// address"
set_value address_round_widths 3,,2 | check empty_width     "line $(line_of address_round_widths): address_round_widths is not a list of widths"
set_value address_round_widths 3,0  | check zero_width      "line $(line_of address_round_widths): address_round_widths is not a list of widths"
set_value password_round_widths 2,3, | check trailing_comma "line $(line_of password_round_widths): password_round_widths is not a list of widths"
set_value password_prefix_round 3   | check past_last_round "line $(line_of password_prefix_round): password_prefix_round is past the last round"
{ cat "$good"; echo "no_such_key = 1"; } | check unknown_key "line $((last_line + 1)): unknown key no_such_key"
{ cat "$good"; echo "viewstr_drop = 7"; } | check duplicate_key \
    "line $((last_line + 1)): duplicate key viewstr_drop (first set on line $(line_of viewstr_drop))"
{ cat "$good"; echo "just some words"; } | check no_equals "line $((last_line + 1)): no '='"
sed 's/^checkcode_salt /#checkcode_salt /' "$good" | check missing_key "missing key checkcode_salt"
: | check empty_profile "missing key discovery_host"

# The good profile passes.
out=$("$cmake" -DQZ_PROFILE="$good" -DQZ_PROFILE_CHECK_DIR="$work/checker" -P "$src/cmake/profile_check.cmake" 2>&1) ||
    fail "the demo profile is refused: $out"

# The project's own configure runs the check before anything else.
rm -rf "$work/configure"
out=$("$cmake" -S "$src" -B "$work/configure" -G "$generator" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
      -DQZ_PROFILE="$work/cases/duplicate_key.profile" 2>&1)
rc=$?
if [ "$rc" -eq 0 ]; then
    fail "the project configured with a malformed profile"
else
    want="duplicate key viewstr_drop (first set on line $(line_of viewstr_drop))"
    [[ $out == *"$want"* ]] || fail "configure: no \"$want\" in: $out"
    [ ! -e "$work/configure/build.ninja" ] || fail "configure: build files were written"
fi
rm -rf "$work/configure"

if [ "$failures" -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "all profile checks passed"
