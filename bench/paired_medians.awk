# The summary of an interleaved benchmark: lines "floor|app key=value ...",
# the floor and the app one after the other in each round. Prints the medians,
# their ratio, and the median of app/floor within each round (the machine's
# speed drifts between rounds).
# Usage: awk -v runs=N -v measures="key key ..." -f paired_medians.awk results
function median(list, n,    i, j, t, a) {
    n = split(list, a, " ")
    if (n == 0) return "-"
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{
    who = $1
    round = int((NR - 1) / 2)  # the floor and the app, one after the other
    for (f = 2; f <= NF; f++) {
        split($f, kv, "=")
        if (kv[2] != "-") {
            values[who, kv[1]] = values[who, kv[1]] " " kv[2]
            in_round[round, who, kv[1]] = kv[2]
        } else missing[who, kv[1]]++
    }
    rounds = round + 1
}
END {
    printf "%d interleaved runs each, medians; paired: the median of app/floor within a round\n", runs
    printf "%-12s %12s %12s %8s %8s\n", "measure", "floor", "app", "ratio", "paired"
    n = split(measures, keys, " ")
    for (k = 1; k <= n; k++) {
        key = keys[k]
        f = median(values["floor", key]); a = median(values["app", key])
        ratio = (f != "-" && a != "-" && f + 0 > 0) ? sprintf("%.2fx", a / f) : "-"
        list = ""
        for (r = 0; r < rounds; r++)
            if (((r, "floor", key) in in_round) && ((r, "app", key) in in_round) && in_round[r, "floor", key] + 0 > 0)
                list = list " " in_round[r, "app", key] / in_round[r, "floor", key]
        p = median(list)
        paired = p != "-" ? sprintf("%.2fx", p) : "-"
        printf "%-12s %12s %12s %8s %8s", key, f, a, ratio, paired
        if (missing["app", key]) printf "   (app: %d runs without it)", missing["app", key]
        printf "\n"
    }
}
