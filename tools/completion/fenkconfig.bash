# Bash completion for fenkconfig. The commands, the options, what their arguments are and the
# partition names come from the tool's --help, so they follow the tool; feature and attribute
# names, the property names the load reads and the values the tree holds come from running the
# tool ("features", "attributes", "dump", "values") on the tree that the options on the line
# (--root, --image, --slot, --props, --prop) give.
#
# Bash splits words at '=' (COMP_WORDBREAKS), so "--prop NAME=VALUE" reaches us as "--prop"
# "NAME" "=" "VALUE"; the words are joined back into one argument before anything else.

# Reads --help into the caller's arrays: commands, the usage of each command ("has FEATURE"),
# the placeholder of each option's argument ("" for an option without one) and the partitions.
_fenkconfig_read_help() {
    local line section="" entry flag
    while IFS= read -r line; do
        case $line in
            "Commands:") section=commands; continue ;;
            "Options:") section=options; continue ;;
            "") continue ;;
            "   "*)
                # A description's continuation; the one of --image names the partitions.
                if [[ $section == options && $line =~ ^\ +NAME:\ (.*)$ ]]; then
                    read -r -a partitions <<<"${BASH_REMATCH[1]}"
                fi
                continue
                ;;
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
                # "-j, --jobs N": both names take the argument.
                local names=${entry%% [A-Z]*} argument=""
                [[ $entry == *" "[A-Z]* ]] && argument=${entry##* }
                for flag in ${names//,/ }; do argof[$flag]=$argument; done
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

# Runs the tool on the line's tree; its complaints are not for the prompt.
_fenkconfig_run() {
    "$tool" "${tree[@]}" "$@" 2>/dev/null
}

# Prints the attribute names of every variant of the line's tree: each value that "values"
# lists chooses one layer's file, whatever the others choose, so a run per value reads them all.
_fenkconfig_variant_attributes() {
    local value
    {
        _fenkconfig_run attributes
        while IFS= read -r value; do
            _fenkconfig_run --prop "$value" attributes
        done < <(_fenkconfig_run values)
    } | sort -u
}

# Fills COMPREPLY with the words of kind $1 that complete $2, the argument so far. Readline
# replaces only what follows the last '=' when '=' breaks words, so a NAME=VALUE argument is
# answered with the VALUE alone then, and whole otherwise.
_fenkconfig_offer() {
    local kind=$1 sofar=$2 keep="" words
    if [[ $kind == *=* && $sofar == *=* ]]; then
        local name=${sofar%%=*}
        [[ $COMP_WORDBREAKS == *=* ]] || keep="$name="
        sofar=${sofar#*=}
        case $kind in
            NAME=VALUE) words=$(_fenkconfig_run values | sed -n "s/^${name//./\\.}=//p") ;;
            NAME=FILE)
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$sofar")
                [[ -z $keep ]] || COMPREPLY=("${COMPREPLY[@]/#/$keep}")
                return
                ;;
        esac
        mapfile -t COMPREPLY < <(compgen -W "$words" -- "$sofar")
        [[ -z $keep ]] || COMPREPLY=("${COMPREPLY[@]/#/$keep}")
        return
    fi
    case $kind in
        DIR)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$sofar")
            ;;
        FILE)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$sofar")
            ;;
        SLOT)
            mapfile -t COMPREPLY < <(compgen -W "a b" -- "$sofar")
            ;;
        FEATURE)
            mapfile -t COMPREPLY < <(compgen -W "$(_fenkconfig_run features)" -- "$sofar")
            ;;
        ATTRIBUTE)
            # matrix -a: the attribute of any variant; get: of the line's own variant's feature.
            local names
            if ((across)); then
                names=$(_fenkconfig_variant_attributes)
            else
                names=$(_fenkconfig_run attributes "${features[@]}")
            fi
            mapfile -t COMPREPLY < <(compgen -W "$names" -- "$sofar")
            ;;
        NAME=VALUE | NAME=FILE)
            # The NAME, then '=' with no space, so that the value can follow.
            if [[ $kind == NAME=VALUE ]]; then
                words=$(_fenkconfig_run dump | sed -n '/^properties read:$/,/^$/s/^\[\([^]]*\)\]: .*/\1/p')
            else
                words=${partitions[*]}
            fi
            mapfile -t COMPREPLY < <(compgen -W "$words" -S = -- "$sofar")
            compopt -o nospace 2>/dev/null
            # An image option also takes a package (super image, zip) alone: files, when no
            # partition is meant (readline would quote the '=' of one among file names).
            if [[ $kind == NAME=FILE && -n $sofar && ${#COMPREPLY[@]} -eq 0 ]]; then
                compopt -o filenames +o nospace 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$sofar")
            fi
            ;;
    esac
}

_fenkconfig() {
    local tool=${COMP_WORDS[0]/#\~/$HOME}
    local -a commands=() tree=() features=() partitions=()
    local -A usages=() argof=()
    _fenkconfig_read_help < <("$tool" --help 2>/dev/null)
    COMPREPLY=()

    # Walks the words before the current one as getopt_long does: options may stand anywhere
    # before "--". An option's argument is its next word, with the words that '=' joins to it.
    local i word name value command="" dashdash=0 argc=0 across=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((!dashdash)) && [[ $word == -- ]]; then
            dashdash=1
        elif ((!dashdash)) && [[ $word == -?* ]]; then
            [[ -n ${argof[$word]-} ]] || continue
            name=$word value=""
            ((i++))
            [[ ${COMP_WORDS[i]-} == = ]] && ((i++))  # "--root=DIR"
            while ((i <= COMP_CWORD)); do
                value+=${COMP_WORDS[i]}
                ((i < COMP_CWORD)) && [[ ${COMP_WORDS[i]} == = || ${COMP_WORDS[i + 1]} == = ]] || break
                ((i++))
            done
            if ((i >= COMP_CWORD)); then
                # The current word is part of this argument; an option's ATTRIBUTE is every
                # variant's (matrix -a).
                across=1
                _fenkconfig_offer "${argof[$name]}" "$value"
                return 0
            fi
            value=${value/#\~/$HOME}
            # Only the device options describe the tree: with a command's own (-a, --to-...),
            # "features" would refuse the line.
            case $name in
                --root | --image | --slot | --props | --prop) tree+=("$name" "$value") ;;
            esac
        elif [[ -z $command ]]; then
            command=$word
        else
            argc=$((argc + 1))
            features+=("$word")
        fi
    done

    local cur=${COMP_WORDS[COMP_CWORD]}
    if ((!dashdash)) && [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${!argof[*]}" -- "$cur")
    elif [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${commands[*]}" -- "$cur")
    elif [[ -n ${usages[$command]-} ]]; then
        local kind
        kind=$(_fenkconfig_placeholder "${usages[$command]}" "$argc")
        # get FEATURE ATTRIBUTE: the attributes of the feature before it; matrix -a: of every one.
        [[ $kind == ATTRIBUTE ]] || features=()
        _fenkconfig_offer "$kind" "$cur"
    fi
    return 0
}

complete -F _fenkconfig fenkconfig
