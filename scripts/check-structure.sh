#!/usr/bin/env bash
# Structural rules a compiler cannot see. Run by `make test` before the tests; prints each
# offending line and fails when there is one.
#
# - Background results come back through src/platform/HandBack.h only. `future.then(context, …)`
#   reads its context on the worker as the work finishes (Qt 6.4), while the GUI thread may be
#   deleting it; `QtFuture::Launch::Sync` continuations are the helper's own business.
# - A guard (QPointer) is read on the GUI thread only: its raw pointer handed on as the context of
#   a queued call, or captured into a lambda, is read by whichever thread makes the call.
set -euo pipefail
cd "$(dirname "$0")/.."

# Folders still being moved onto the hand-back helper; each leaves this list once it is clean.
pending=()

files=()
while IFS= read -r -d '' file; do
    skip=0
    for folder in "${pending[@]}"; do
        [[ $file == "$folder"/* ]] && skip=1
    done
    ((skip)) || files+=("$file")
done < <(find src -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

switched=$(grep -rn --include='*.cpp' --include='*.h' 'setOffGuiThreadCheck' src \
    | grep -v '^src/platform/MainThread\.\(h\|cpp\):' || true)
if [[ -n $switched ]]; then
    sed 's/$/: the GUI-thread check is switched by tests only/' <<<"$switched"
    exit 1
fi

perl -e '
    my $failed = 0;
    for my $file (@ARGV) {
        open(my $in, "<", $file) or die "$file: $!\n";
        local $/;
        my $text = <$in>;
        close $in;
        # Comments and string literals say nothing about what runs.
        (my $code = $text) =~ s{//[^\n]*|/\*.*?\*/}{ my $c = $&; $c =~ s/[^\n]/ /g; $c }gse;
        $code =~ s{"(?:[^"\\\n]|\\.)*"}{ my $c = $&; $c =~ s/[^\n]/ /g; $c }ge;
        my $report = sub {
            my ($offset, $what) = @_;
            my $line = 1 + (substr($code, 0, $offset) =~ tr/\n//);
            my $source = (split /\n/, $text)[$line - 1];
            $source =~ s/^\s+//;
            print "$file:$line: $what: $source\n";
            $failed = 1;
        };
        while ($code =~ /\.then\s*\(\s*(?!QtFuture\s*::)(?!\[)[^,()]+(?:\([^()]*\))?\s*,/g) {
            $report->($-[0], "continuation with a context object (use HandBack)");
        }
        my %guards = map { $_ => 1 } ($code =~ /QPointer\s*<[^<>]+>\s+(\w+)/g);
        my $guardNames = join("|", map { quotemeta } keys %guards);
        # A queued call whose context is the raw pointer of a guard: the pointer is read by the thread
        # that queues, which may be a worker.
        while ($guardNames && $code =~ /(?:MainThread::post|QMetaObject::invokeMethod)\s*\(/g) {
            my ($start, $depth, $end) = ($-[0], 1, pos($code));
            while ($depth > 0 && $end < length($code)) {
                my $c = substr($code, $end++, 1);
                $depth++ if $c eq "(";
                $depth-- if $c eq ")";
            }
            my $call = substr($code, $start, $end - $start);
            if ($call =~ /^[^(]*\(\s*(?:$guardNames)\s*\.\s*(?:data|get)\s*\(\s*\)\s*,/
                || $call =~ /,\s*(?:$guardNames)\s*\.\s*(?:data|get)\s*\(\s*\)\s*\)$/) {
                $report->($start, "raw pointer of a guard given as the context of a queued call");
            }
        }
        for my $guard (keys %guards) {
            while ($code =~ /\[[^\]\n]*=\s*\Q$guard\E\s*\.\s*(?:data|get)\s*\(\s*\)[^\]\n]*\]/g) {
                $report->($-[0], "raw pointer of guard \"$guard\" captured");
            }
        }
    }
    exit $failed;
' "${files[@]}"
