#!/usr/bin/env bash
# Makes a real print queue for the end-to-end printing tests: starts cupsd when it is
# not running and adds a cups-pdf queue whose PDFs land in one folder. Sourced by
# scripts/test.sh; exports QRP_PDF_QUEUE and QRP_PDF_OUT when the queue is ready.
# On a developer's machine nothing here ends the test run: without CUPS the end-to-end
# tests skip. In CI (CI=true) a queue that cannot be made is an error, so that a green
# run always means the printing tests really ran.

qrp_cups_setup() {
  local queue="qrp-test-pdf"
  local out="/var/spool/cups-pdf/qrp-test"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if sudo -n true 2>/dev/null; then sudo="sudo -n"; else
      echo "cups-setup: not root and no sudo; the end-to-end printing tests will skip"
      return 0
    fi
  fi
  if ! command -v cupsd >/dev/null || ! command -v lpadmin >/dev/null; then
    echo "cups-setup: CUPS is not installed; the end-to-end printing tests will skip"
    return 0
  fi

  if ! lpstat -r 2>/dev/null | grep -q "is running"; then
    # No service manager in CI: run the daemon directly (it detaches by itself).
    $sudo cupsd || { echo "cups-setup: cupsd did not start"; return 0; }
    local i
    for i in $(seq 1 50); do
      lpstat -r 2>/dev/null | grep -q "is running" && break
      sleep 0.2
    done
    if ! lpstat -r 2>/dev/null | grep -q "is running"; then
      echo "cups-setup: the scheduler does not answer"
      return 0
    fi
  fi

  local ppd=""
  for p in /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd /usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd \
           /usr/share/cups/model/CUPS-PDF_opt.ppd /usr/share/cups/model/CUPS-PDF.ppd; do
    [ -f "$p" ] && { ppd="$p"; break; }
  done
  if [ -z "$ppd" ] || [ ! -x /usr/lib/cups/backend/cups-pdf ]; then
    echo "cups-setup: printer-driver-cups-pdf is missing; the end-to-end printing tests will skip"
    return 0
  fi

  # The queue's own configuration (cups-pdf reads cups-pdf-<uri path>.conf), so the
  # machine's usual PDF printer keeps its settings.
  $sudo mkdir -p "$out"
  $sudo chmod 0777 "$out"
  printf 'Out %s\nAnonDirName %s\nLabel 1\nGrp lp\n' "$out" "$out" |
    $sudo tee /etc/cups/cups-pdf-qrptest.conf >/dev/null

  # Also when the queue exists: it may have been left pointing elsewhere.
  $sudo lpadmin -p "$queue" -E -v cups-pdf:/qrptest -P "$ppd" 2>/dev/null ||
    { echo "cups-setup: could not add the queue $queue"; return 0; }
  $sudo cupsenable "$queue" 2>/dev/null || true
  $sudo cupsaccept "$queue" 2>/dev/null || true

  export QRP_PDF_QUEUE="$queue"
  export QRP_PDF_OUT="$out"
  echo "cups-setup: queue $queue ready, PDFs in $out"
}

if ! qrp_cups_setup || [ -z "${QRP_PDF_QUEUE:-}" ]; then
  if [ "${CI:-}" = "true" ]; then
    echo "cups-setup: CI needs the test queue; stopping"
    unset -f qrp_cups_setup
    return 1 2>/dev/null || exit 1
  fi
fi
unset -f qrp_cups_setup
