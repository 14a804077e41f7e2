# Sourced by the benchmark scripts: kavro_bench_tree DIR FILES [CODE_EVERY]
# generates the benchmark's package tree in DIR (made anew): FILES files
# (about 100 KiB each on average) in nested folders, half of them text that
# compresses to almost nothing and half incompressible (as pictures are),
# every 50th executable, five empty folders, all with one fixed time. With
# CODE_EVERY=N every Nth file is instead made of random 6-bit symbols
# (".dat"): it compresses to about 3/4 and, like program code, costs the
# decoder real work for every byte (the other two kinds cost it almost
# none: 7-Zip stores incompressible data as it is). The tree is the same on
# every run and every machine, so every run measures the same bytes: a keyed
# AES-CTR stream is a fixed sequence of random-looking bytes, and perl cuts
# the files from it by a fixed recipe.
kavro_bench_tree() {
    local root=$1 files=$2 codeEvery=${3:-0}
    rm -rf "$root"
    mkdir -p "$root"
    set +o pipefail
    openssl enc -aes-128-ctr -nosalt -K 4b6176726f42656e6368417263686976 -iv 00000000000000000000000000000000 \
        -in /dev/zero 2>/dev/null | perl -e '
    use strict; use warnings;
    my ($root, $count, $codeEvery) = @ARGV;
    my $seed = 12345;
    sub nextRandom { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed; }
    binmode STDIN;
    for my $i (0 .. $count - 1) {
        my $dir = sprintf("%s/modul %d/teil%d/ebene%d", $root, $i % 10, int($i / 10) % 5, $i % 3);
        system("mkdir", "-p", $dir) unless -d $dir;
        my $size = 1024 + nextRandom() % 204800;
        my $code = $codeEvery > 0 && $i % $codeEvery == $codeEvery - 1;
        my $name = sprintf("%s/datei_%04d%s", $dir, $i, $code ? ".dat" : $i % 2 ? ".bin" : ".txt");
        open(my $out, ">", $name) or die "$name: $!";
        binmode $out;
        if ($code) {
            my $data = "";
            read(STDIN, $data, $size) == $size or die "short random stream";
            $data =~ tr/\x80-\xff/\x00-\x7f/;
            $data =~ tr/\x40-\x7f/\x00-\x3f/;
            print $out $data;
        } elsif ($i % 2) {
            my $data = "";
            read(STDIN, $data, $size) == $size or die "short random stream";
            print $out $data;
        } else {
            my $line = "Kavro Photo Editor resource line $i: layers, masks, brushes, filters.\n";
            print $out substr($line x (int($size / length($line)) + 1), 0, $size);
        }
        close($out);
        chmod(0755, $name) if $i % 50 == 0;
    }
    for my $k (0 .. 4) { system("mkdir", "-p", "$root/leer $k/innen"); }
' "$root" "$files" "$codeEvery"
    set -o pipefail
    find "$root" -exec touch -h -d "2024-05-01 12:00:00" {} +
}
