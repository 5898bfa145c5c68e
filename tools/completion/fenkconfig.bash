# Bash completion for fenkconfig. The commands, the options and what their arguments are come
# from the tool's --help, so they follow the tool; the feature names come from running
# "fenkconfig features" on the tree that the options on the line (--root, --props, ...) give.

# Reads --help into the caller's arrays: commands, the usage of each command ("has FEATURE")
# and the placeholder of each option's argument ("" for an option without one).
_fenkconfig_read_help() {
    local line section="" entry
    while IFS= read -r line; do
        case $line in
            "Commands:") section=commands; continue ;;
            "Options:") section=options; continue ;;
            "" | "   "*) continue ;;  # blank, or a description's continuation
            "  "*) ;;
            *) section=""; continue ;;
        esac
        entry=${line#  }
        entry=${entry%%  *}
        case $section in
            commands)
                commands+=("${entry%% *}")
                usages[${entry%% *}]=$entry
                ;;
            options)
                if [[ $entry == *" "* ]]; then argof[${entry%% *}]=${entry#* }; else argof[$entry]=""; fi
                ;;
        esac
    done
}

# Prints the placeholder of argument $2 (from 0) of the usage $1, without [ ] and ..., or nothing.
_fenkconfig_placeholder() {
    local -a words
    read -r -a words <<<"$1"
    words=("${words[@]:1}")
    local n=$2 word=""
    if ((n < ${#words[@]})); then
        word=${words[n]}
    elif ((${#words[@]} > 0)) && [[ ${words[-1]} == *... || ${words[-1]} == *...\] ]]; then
        word=${words[-1]}
    fi
    word=${word#[}
    word=${word%]}
    printf '%s' "${word%...}"
}

# Fills COMPREPLY with the words of kind $1 (DIR, FILE, FEATURE) that start with $cur.
_fenkconfig_offer() {
    case $1 in
        DIR)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            ;;
        FILE)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            ;;
        FEATURE)
            mapfile -t COMPREPLY < <(compgen -W "$("$tool" "${tree[@]}" features 2>/dev/null)" -- "$cur")
            ;;
    esac
}

_fenkconfig() {
    local tool=${COMP_WORDS[0]/#\~/$HOME} cur=${COMP_WORDS[COMP_CWORD]}
    local -a commands=() tree=()
    local -A usages=() argof=()
    _fenkconfig_read_help < <("$tool" --help 2>/dev/null)
    COMPREPLY=()

    # Walks the words before the current one as getopt_long does: options may stand anywhere
    # before "--", and "--root=DIR" comes as "--root" "=" "DIR".
    local i word name value command="" dashdash=0 argc=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((!dashdash)) && [[ $word == -- ]]; then
            dashdash=1
        elif ((!dashdash)) && [[ $word == -?* ]]; then
            [[ -n ${argof[$word]-} ]] || continue
            name=$word
            i=$((i + 1))
            if [[ ${COMP_WORDS[i]-} == = ]]; then
                ((i == COMP_CWORD)) && cur=""  # right after "--root=": the value is still empty
                i=$((i + 1))
            fi
            if ((i >= COMP_CWORD)); then
                _fenkconfig_offer "${argof[$name]}"
                return 0
            fi
            value=${COMP_WORDS[i]/#\~/$HOME}
            # Only the device options describe the tree: with a command's own (-a, --to-...),
            # "features" would refuse the line.
            [[ $name == -a || $name == --to-* ]] || tree+=("$name" "$value")
        elif [[ -z $command ]]; then
            command=$word
        else
            argc=$((argc + 1))
        fi
    done

    if ((!dashdash)) && [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${!argof[*]}" -- "$cur")
    elif [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${commands[*]}" -- "$cur")
    elif [[ -n ${usages[$command]-} ]]; then
        _fenkconfig_offer "$(_fenkconfig_placeholder "${usages[$command]}" "$argc")"
    fi
    return 0
}

complete -F _fenkconfig fenkconfig
