# bash completion for brelvaro-ntfs, kelmscan and brelvaro-mkfs: subcommands
# and options; files for everything else.
_brelvaro_tools()
{
    local current=${COMP_WORDS[COMP_CWORD]}
    local words
    case ${COMP_WORDS[0]##*/} in
    brelvaro-ntfs)
        if [ "$COMP_CWORD" -eq 1 ]; then
            words="info label ls cat stat streams export mkdir touch rm mv ln put import truncate setstream rmstream settime batch --help --version"
        else
            words="--partition --json -l -a -r -s --stream --from --created --modified --accessed"
        fi ;;
    kelmscan)
        if [ "$COMP_CWORD" -eq 1 ]; then
            words="check repair --help --version"
        else
            words="--strict-sizes --json --partition"
        fi ;;
    brelvaro-mkfs)
        if [ "${COMP_WORDS[COMP_CWORD-1]}" = "-t" ]; then
            words="fat32 exfat ntfs"
        else
            words="-t -L -n -F --hidden-sectors --sector-size --size --help --version"
        fi ;;
    esac
    if [[ $current == -* || ( ${COMP_WORDS[0]##*/} != brelvaro-mkfs && $COMP_CWORD -eq 1 ) || ${COMP_WORDS[COMP_CWORD-1]} == -t ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$words" -- "$current")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
    fi
}
complete -F _brelvaro_tools -o filenames brelvaro-ntfs kelmscan brelvaro-mkfs
