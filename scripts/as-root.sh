# Sourced: as_root COMMAND... runs COMMAND as root, through sudo only when this is not root.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "$(basename "$0"): this needs root, and sudo is not installed: run it as root" >&2
    return 1
  fi
}
