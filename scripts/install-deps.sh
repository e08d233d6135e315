#!/usr/bin/env bash
# Installs with apt-get whatever of the build, run and test dependencies is missing.
source "$(dirname "$0")/lib.sh"

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev libqt6sql6-odbc qt6-qpa-plugins qt6-translations-l10n
  unixodbc unixodbc-dev odbc-postgresql
  postgresql postgresql-client openssl
  zlib1g-dev libcurl4-openssl-dev libzip-dev libpugixml-dev libsodium-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libxlsxwriter-dev
  # plain libpq: the tests' hostile logins and the benchmarks' floors
  libpq-dev
  xvfb xauth python3 python3-aiosmtpd python3-openpyxl p7zip-full
  # xmllint checks the exchange file in the tests
  libxml2-utils
  # xwininfo: the install test finds the installed program's login dialog on its screen
  x11-utils
  # the forms' cycle is tried on workbooks that LibreOffice Calc writes (about 60 packages,
  # a minute or two to install)
  libreoffice-calc
  # and LibreOffice Writer the documents of the help menus (RTF; six packages beside Calc's, half
  # a minute to install)
  libreoffice-writer
  # the desktop's launcher that opens the forms' workbooks and the documents in them (xdg-open,
  # which tells a file's type by file)
  xdg-utils file
  # the Russian locale, in which the local cluster's server writes its messages (lc_messages)
  locales
  # the limit per client address on a region's server's port (scripts/stavrel-limit.nft), tried
  # by the tests inside network namespaces of their own (ip); nothing is loaded into the
  # machine's own rules, and Debian leaves the service nftables disabled
  nftables iproute2
)

# The Russian UTF-8 locale, made when the machine lacks it: the server of the local cluster
# writes the messages that the programs show in it (scripts/db-setup.sh). Only that locale is
# added; those the machine has stay.
russian_locale() {
  has_locale "$MESSAGES_LOCALE" && return 0
  log "making the locale $MESSAGES_LOCALE"
  if grep -q "^# *$MESSAGES_LOCALE UTF-8" /etc/locale.gen 2>/dev/null; then
    as_root sed -i "s/^# *$MESSAGES_LOCALE UTF-8/$MESSAGES_LOCALE UTF-8/" /etc/locale.gen
  elif ! grep -q "^$MESSAGES_LOCALE UTF-8" /etc/locale.gen 2>/dev/null; then
    echo "$MESSAGES_LOCALE UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
  fi
  as_root locale-gen --keep-existing >/dev/null
  has_locale "$MESSAGES_LOCALE" || die "could not make the locale $MESSAGES_LOCALE (locale-gen, /etc/locale.gen)"
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  log "all packages present"
  russian_locale
  exit 0
fi
log "installing: ${missing[*]}"
# Debian's PostgreSQL makes a cluster of its own ("15 main", port 5432) when it is installed and
# starts it with the service `postgresql` at every boot. The set-up runs the checkout's own
# cluster and uses neither: none is made (postgresql-common's createcluster.d, for this install
# only) and the service is left disabled.
new_server=""
if ! dpkg-query -W -f='${Status}' postgresql-15 2>/dev/null | grep -q "install ok installed"; then
  new_server=yes
  as_root mkdir -p /etc/postgresql-common/createcluster.d
  echo "create_main_cluster = false" | as_root tee /etc/postgresql-common/createcluster.d/00-stavrel-setup.conf >/dev/null
fi
status=0
as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq || status=$?
[ "$status" -eq 0 ] && { as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || status=$?; }
if [ -n "$new_server" ]; then
  as_root rm -f /etc/postgresql-common/createcluster.d/00-stavrel-setup.conf
  if [ -d /run/systemd/system ] && systemctl is-enabled --quiet postgresql.service 2>/dev/null; then
    as_root systemctl disable --now --quiet postgresql.service || log "could not disable the service postgresql: sudo systemctl disable --now postgresql"
  fi
fi
[ "$status" -eq 0 ] || die "apt-get could not install: ${missing[*]}"
russian_locale
