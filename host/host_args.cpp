// Command-line parsing, option rejection and usage text of the desktop host. Main thread only.
#include "host/host_args.h"

#include "host/host_paths.h"

#include <cstdio>
#include <cstring>

static const char *const kUsageLines =
    "  <rom>                 ROM to run. Optional: the launcher or a\n"
    "                        cached rom.cfg supplies one otherwise.\n"
    "  --rom <path>          the same thing under a flag, for callers\n"
    "                        that build a command line programmatically.\n"
    "  --no-launcher         boot straight into the game.\n"
    "  --launcher            force the launcher even with a ROM given.\n"
    "  --config <path>       use this config.ini instead of anchoring to\n"
    "                        the executable's directory.\n"
    "  --expose-coverage-mod show the optional Coverage Capture mod.\n"
    "  --coverage-capture=on|off override capture for this run.\n"
    "  --paused              start paused.\n"
    "  --script <path>       run an input script.\n"
    "  --framedump <dir>     write frames to this directory.\n"
    "  --resume-state <path> load this save state before the first frame;\n"
    "                        the file is kept.\n"
    "  --help, -h            this message.\n";

// Flushing sends the text out at once, even when the stream is buffered because it goes to a pipe
// or a file.
static void print_usage(FILE *to, const char *program, const char *extra)
{
    fprintf(to, "usage: %s [options] [<rom>]\n\n", program && program[0] ? program : "<game>");
    fputs(kUsageLines, to);
    if (extra && extra[0])
        fputs(extra, to);
    fflush(to);
}

void corvane_host_args_usage(const char *program, const char *extra)
{
    print_usage(stderr, program, extra);
}

int corvane_host_args_reject_unknown(int argc, char **argv, const char *program, const char *extra)
{
    // The argv check ends the loop at once for a null vector. Null entries, entries not starting
    // with '-' and a lone "-" are passed over; the first remaining entry is the one reported.
    for (int i = 1; argv && i < argc; i++) {
        const char *arg = argv[i];
        if (!arg || arg[0] != '-' || arg[1] == '\0')
            continue;
        fprintf(stderr, "unknown option: %s\n\n", arg);
        // The name printed falls back from the given program to argv[0], then to null, which
        // print_usage turns into "<game>".
        const char *name = program && program[0] ? program : (argc > 0 && argv[0] ? argv[0] : nullptr);
        corvane_host_args_usage(name, extra);
        return 0;
    }
    return 1;
}

// Index into the five path fields for an option that takes a path, or -1.
static int path_option_index(const char *arg)
{
    // The order must match path_field's five fields and path_buffers. Index 0 (--rom) is the one
    // option parse holds apart from its field.
    static const char *const kPathOptions[5] = {"--rom", "--config", "--script", "--framedump", "--resume-state"};
    for (int i = 0; i < 5; i++)
        if (strcmp(arg, kPathOptions[i]) == 0)
            return i;
    return -1;
}

// Returns the field's address so callers can both read it and point it elsewhere.
static const char **path_field(HostCmdArgs *args, int index)
{
    const char **fields[5] = {&args->rom_path, &args->config_path, &args->script_path, &args->framedump_dir,
                              &args->resume_state_path};
    return fields[index];
}

// A null field is left alone. When corvane_abspath does not report success, the field keeps
// pointing at the argument itself.
static void make_absolute(HostCmdArgs *args, int index)
{
    const char **field = path_field(args, index);
    if (*field && corvane_abspath(*field, args->path_buffers[index], sizeof args->path_buffers[index]))
        *field = args->path_buffers[index];
}

int corvane_host_args_parse(int *argc, char ***argv, HostCmdArgs *args)
{
    if (!argc || !argv || !args)
        return 0;
    // Clearing the whole struct makes every flag 0 and every path null. coverage_capture is then
    // set to its own "not given" value.
    memset(args, 0, sizeof *args);
    args->coverage_capture = -1;
    int count = *argc;
    char **vec = *argv;
    const char *program = count >= 1 && vec && vec[0] ? vec[0] : "<game>";
    const char *rom_flag = nullptr;
    const char *positional = nullptr;
    int kept = 0;
    // Kept arguments are written back at index 1 + kept, which never passes i, so no entry still
    // to be read is overwritten.
    for (int i = 1; vec && i < count; i++) {
        char *arg = vec[i];
        if (!arg)
            continue;
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            args->help = 1;
        } else if (strcmp(arg, "--no-launcher") == 0) {
            args->no_launcher = 1;
        } else if (strcmp(arg, "--launcher") == 0) {
            args->launcher = 1;
        } else if (strcmp(arg, "--paused") == 0) {
            args->paused = 1;
        } else if (strcmp(arg, "--expose-coverage-mod") == 0) {
            args->expose_coverage_mod = 1;
        } else if (strncmp(arg, "--coverage-capture=", 19) == 0) {
            const char *value = arg + 19;
            if (strcmp(value, "on") == 0) {
                args->coverage_capture = 1;
            } else if (strcmp(value, "off") == 0) {
                args->coverage_capture = 0;
            } else {
                fprintf(stderr, "--coverage-capture requires on or off\n");
                return 0;
            }
        } else if (int index = path_option_index(arg); index >= 0) {
            if (i + 1 >= count || !vec[i + 1]) {
                fprintf(stderr, "%s requires a path\n\n", arg);
                corvane_host_args_usage(program, nullptr);
                return 0;
            }
            const char *value = vec[++i];
            if (index == 0)
                rom_flag = value;
            else
                *path_field(args, index) = value;
        } else if (arg[0] != '-' && arg[0] != '\0' && !positional) {
            positional = arg;
        } else {
            vec[1 + kept++] = arg;
        }
    }
    // The null goes at index 1 + kept, which is at most count. When nothing was consumed it lands
    // on index count, the terminating slot of main's argv.
    if (vec && count >= 1) {
        vec[1 + kept] = nullptr;
        *argc = 1 + kept;
    }
    // With help set, the launcher conflict check, ROM choice and path resolution are all skipped,
    // so rom_path stays null.
    if (args->help)
        return 1;
    if (args->launcher && args->no_launcher) {
        fprintf(stderr, "--launcher and --no-launcher are mutually exclusive\n\n");
        corvane_host_args_usage(program, nullptr);
        return 0;
    }
    // The flag wins over the positional. A note is printed only when both are given and differ.
    args->rom_path = rom_flag ? rom_flag : positional;
    if (rom_flag && positional && strcmp(rom_flag, positional) != 0)
        fprintf(stderr, "note: --rom %s overrides the positional ROM %s\n", rom_flag, positional);
    // This runs after rom_path is chosen, so a positional ROM is made absolute too.
    for (int i = 0; i < 5; i++)
        make_absolute(args, i);
    return 1;
}

int corvane_host_args_startup(int *argc, char ***argv, HostCmdArgs *args)
{
    // The name is taken before the vector is advanced past it below.
    const char *program = *argc >= 1 && *argv ? (*argv)[0] : nullptr;
    if (!corvane_host_args_parse(argc, argv, args))
        return 2;
    // Asked for, the usage is the program's output (a pager or a file takes it), not an error.
    if (args->help) {
        print_usage(stdout, program, nullptr);
        return 0;
    }
    // Only entries parse left in the compacted vector are checked here.
    if (!corvane_host_args_reject_unknown(*argc, *argv, program, nullptr))
        return 2;
    // The program name is not an argument: later steps see only what the player passed.
    (*argv)++;
    (*argc)--;
    return -1;
}
