# bash completion for vqconv-cli: subcommands, each one's options, and file names (bitmaps for
# the bitmap imports, Quillon files for export's input).
_vqconv_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local command=${COMP_WORDS[1]}
    COMPREPLY=()
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W 'bmp8 bmp24 raw export info envi recover --help --version' -- "$cur"))
        return
    fi
    case $prev in
        -e) COMPREPLY=($(compgen -W 'little big' -- "$cur")); return ;;
        --type) COMPREPLY=($(compgen -W 'uint int float' -- "$cur")); return ;;
        -o) compopt -o filenames 2>/dev/null || true; COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
    if [[ $cur == -* ]]; then
        local options
        case $command in
            bmp8|bmp24) options='-o -q --help' ;;
            raw) options='-o -e -q --help' ;;
            export) options='-q --help' ;;
            info) options='--json -q --help' ;;
            envi) options='--type -q --help' ;;
            recover) options='-q --help' ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    # Names: folders always, and the files the subcommand reads.
    compopt -o filenames 2>/dev/null || true
    local pattern=
    case $command in
        bmp8|bmp24) pattern='!*.[bB][mM][pP]' ;;
        export)
            # Only its first name is an input; the rest are outputs, any name.
            local i names=0
            for ((i = 2; i < COMP_CWORD; i++)); do [[ ${COMP_WORDS[i]} == -* ]] || names=$((names + 1)); done
            [ "$names" -eq 0 ] && pattern='!*.[qQ][lL][nN]' ;;
        raw) pattern='*.hd1' ;;  # data files, not their header files
        recover) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    esac
    local IFS=$'\n'
    if [ -n "$pattern" ]; then
        COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X "$pattern" -- "$cur" | while read -r f; do [ -d "$f" ] || printf '%s\n' "$f"; done))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -F _vqconv_cli vqconv-cli
