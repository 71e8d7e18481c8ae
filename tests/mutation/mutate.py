"""Runs the mutants of tests/mutation/mutants.py against the test suite.

    tests/mutation/run [-j WORKERS] [--ctest-jobs N] [--list] [--check] [NAME-PART ...]

Each worker has a scratch copy of the source tree (the files git knows of,
and untracked ones that it does not ignore, as they are now) under a new
temporary folder, and a build folder in it for each interpreter. A mutant is
applied to a worker's copy, built, and run through CTest without the heavy
runs; then the copy is put back. The interpreters are those that
CORE_PYTHONS names (label=interpreter[=heavy-runs] entries, as for ./test;
the heavy-runs part is ignored here), or the default interpreter of the build
without it.

One line per mutant, as it finishes:

    killed      <name>  <label>: <the suites that failed>  ...
    survived    <name>  <labels>
    equivalent  <name>  (survived: <labels>) <the reason>

and a summary at the end. Before it builds anything it checks that every
selected row still applies to the source (its old texts occur once each) and
that no name is doubled; a row that does not is reported as `stale` and the
run stops, as `--check` does alone. The status is non-zero when a mutant that is not
marked equivalent survives, when a mutant marked equivalent is killed (its
reason does not hold), or when a mutant does not build or apply. NAME-PART
selects the mutants whose name contains one of the given texts.

Python 2.6 and 2.7, standard library only.
"""

import optparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import mutants  # noqa: E402

# test_check_engine loads no core.so: it tells nothing of a mutant.
EXCLUDED_TESTS = 'test_check_engine'


def cpu_count():
    try:
        return max(1, os.sysconf('SC_NPROCESSORS_ONLN'))
    except (AttributeError, ValueError, OSError):
        return 1


def legs():
    """[(label, interpreter or None for the build's default)]"""
    spec = os.environ.get('CORE_PYTHONS', '').split()
    if not spec:
        return [('default', None)]
    result = []
    for entry in spec:
        parts = entry.split('=')
        if len(parts) < 2 or not parts[0] or not parts[1]:
            raise SystemExit('mutation: CORE_PYTHONS entry %r is not '
                             'label=interpreter[=heavy-runs]' % entry)
        result.append((parts[0], parts[1]))
    return result


def source_files():
    """The tree's files as git sees them, relative to SOURCE_DIR."""
    proc = subprocess.Popen(['git', 'ls-files', '-z', '--cached', '--others', '--exclude-standard'],
                            cwd=SOURCE_DIR, stdout=subprocess.PIPE)
    out = proc.communicate()[0]
    if proc.returncode != 0:
        raise SystemExit('mutation: git ls-files failed in %s' % SOURCE_DIR)
    return [name for name in out.split('\0') if name and os.path.isfile(
        os.path.join(SOURCE_DIR, name))]


def copy_tree(files, target):
    for name in files:
        destination = os.path.join(target, name)
        folder = os.path.dirname(destination)
        if not os.path.isdir(folder):
            os.makedirs(folder)
        shutil.copy2(os.path.join(SOURCE_DIR, name), destination)


def read(path):
    f = open(path, 'rb')
    try:
        return f.read()
    finally:
        f.close()


def write(path, text):
    f = open(path, 'wb')
    try:
        f.write(text)
    finally:
        f.close()


def mutated_text(text, mutant):
    """The file's text with the mutant applied; ValueError if it does not apply."""
    for old, new in mutant.replacements:
        count = text.count(old)
        if count != 1:
            raise ValueError('%r occurs %d times in %s' % (old, count, mutant.path))
        text = text.replace(old, new)
    return text


def table_faults(selected):
    """What is wrong with the table before anything is built: names given
    twice, and each mutant that no longer applies to the source as it is,
    as lines 'stale <name>  <reason>'."""
    faults = []
    names = [m.name for m in mutants.MUTANTS]
    for name in sorted(set([n for n in names if names.count(n) > 1])):
        faults.append('doubled     %s  (the table names it %d times)' % (name, names.count(name)))
    for m in selected:
        text = read(os.path.join(SOURCE_DIR, m.path))
        try:
            changed = mutated_text(text, m)
        except ValueError:
            faults.append('stale       %s  %s' % (m.name, sys.exc_info()[1]))
            continue
        if changed == text:
            faults.append('stale       %s  changes nothing' % m.name)
    return faults


def run_quiet(command, log, cwd=None):
    """Runs the command with its output appended to the log; its status."""
    f = open(log, 'ab')
    try:
        f.write('$ %s\n' % ' '.join(command))
        f.flush()
        return subprocess.call(command, cwd=cwd, stdout=f, stderr=subprocess.STDOUT)
    finally:
        f.close()


def failed_tests(log):
    """The names in ctest's list of failed tests at the end of the log."""
    names = []
    listing = False
    for line in read(log).splitlines():
        if line.startswith('The following tests FAILED:'):
            listing = True
            names = []
        elif listing and ' - ' in line:
            names.append(line.split(' - ', 1)[1].split(' (')[0].strip())
        elif listing and line.strip():
            listing = False
    return names


class Worker(object):
    """A scratch copy of the tree with a build folder per interpreter."""

    def __init__(self, root, files, legs_, ctest_jobs, timeout):
        self.root = root
        self.source = os.path.join(root, 'src')
        self.legs = legs_
        self.ctest_jobs = ctest_jobs
        self.timeout = timeout
        self.log = os.path.join(root, 'log')
        copy_tree(files, self.source)

    def build_dir(self, label):
        return os.path.join(self.root, 'build-' + label)

    def configure(self):
        """Configures a build folder per interpreter; None, or what failed."""
        self.versions = {}
        for label, python in self.legs:
            command = ['cmake', '-S', self.source, '-B', self.build_dir(label),
                       '-DCORE_HEAVY_RUNS=']
            if python:
                command.append('-DPYTHON2=' + python)
            if run_quiet(command, self.log) != 0:
                return 'configure failed for %s (%s)' % (label, self.log)
            self.versions[label] = self.configured_version(label)
        return None

    def configured_version(self, label):
        """'2.X' of the interpreter that the build folder is configured for."""
        for line in read(os.path.join(self.build_dir(label), 'CMakeCache.txt')).splitlines():
            if line.startswith('PYTHON2:'):
                python = line.split('=', 1)[1]
                proc = subprocess.Popen([python, '-c', 'import sys; print("%d.%d" % sys.version_info[:2])'],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                return proc.communicate()[0].strip()
        return None

    def suite(self, label):
        """'build failed', or the list of failed suites (empty: all passed)."""
        build = self.build_dir(label)
        if run_quiet(['cmake', '--build', build, '-j', str(self.ctest_jobs)], self.log) != 0:
            return 'build failed'
        start = os.path.getsize(self.log)
        run_quiet(['ctest', '--test-dir', build, '-LE', 'heavy', '-E', EXCLUDED_TESTS,
                   '-j', str(self.ctest_jobs), '--timeout', str(self.timeout)], self.log)
        tail = self.log + '.ctest'
        f = open(self.log, 'rb')
        try:
            f.seek(start)
            write(tail, f.read())
        finally:
            f.close()
        return failed_tests(tail)

    def try_mutant(self, mutant):
        """{label: 'build failed' or [failed suites]}, or a text when it does not apply."""
        path = os.path.join(self.source, mutant.path)
        original = read(path)
        try:
            text = mutated_text(original, mutant)
        except ValueError:
            return str(sys.exc_info()[1])
        write(path, text)
        try:
            results = {}
            for label, python in self.legs:
                # The code of a mutant for some versions is not in the others' builds.
                if mutant.versions and self.versions[label] not in mutant.versions:
                    continue
                results[label] = self.suite(label)
            return results
        finally:
            write(path, original)


class Outcome(object):
    def __init__(self, mutant, results):
        self.mutant = mutant
        self.results = results

    def verdict(self):
        """(word, detail, good)"""
        if isinstance(self.results, str):
            return 'stale', self.results, False
        if not self.results:
            return 'skipped', 'no interpreter here builds its code', True
        broken = [label for label in sorted(self.results)
                  if self.results[label] == 'build failed']
        if broken:
            return 'unbuilt', 'does not build: %s' % ', '.join(broken), False
        killed = [(label, self.results[label]) for label in sorted(self.results)
                  if self.results[label]]
        survived = [label for label in sorted(self.results) if not self.results[label]]
        if self.mutant.equivalent:
            if killed:
                return ('killed', 'marked equivalent, but killed on %s: %s' % (
                    ', '.join([label for label, suites in killed]),
                    ', '.join(killed[0][1])), False)
            return 'equivalent', '(survived: %s) %s' % (', '.join(survived),
                                                       self.mutant.equivalent), True
        if survived:
            return 'survived', ', '.join(survived), False
        return 'killed', '  '.join(['%s: %s' % (label, ', '.join(suites))
                                    for label, suites in killed]), True

    def line(self):
        word, detail, good = self.verdict()
        if self.mutant.versions:
            detail += '  (Python %s only)' % ', '.join(self.mutant.versions)
        return '%-10s  %s  %s' % (word, self.mutant.name, detail)


def main(argv):
    parser = optparse.OptionParser(usage='%prog [-j WORKERS] [--ctest-jobs N] [--list] '
                                         '[NAME-PART ...]')
    cpus = cpu_count()
    parser.add_option('-j', '--workers', type='int', default=max(1, cpus // 4),
                      help='mutants built and tested at once (default: CPUs / 4)')
    parser.add_option('--ctest-jobs', type='int', default=4,
                      help='parallel jobs of each build and ctest run (default 4)')
    parser.add_option('--timeout', type='int', default=180,
                      help='seconds before ctest ends one suite (default 180)')
    parser.add_option('--list', action='store_true', help='list the mutants and stop')
    parser.add_option('--check', action='store_true',
                      help='check that every row applies to the source, and stop')
    options, parts = parser.parse_args(argv)

    selected = [m for m in mutants.MUTANTS
                if not parts or [part for part in parts if part in m.name]]
    if options.list:
        for m in selected:
            print('%s%s' % (m.name, m.equivalent and '  (equivalent)' or ''))
        return 0
    if options.check:
        faults = table_faults(selected)
        for fault in faults:
            print(fault)
        print('mutation: %d of %d rows apply' % (len(selected) - len(faults), len(selected)))
        return faults and 1 or 0
    if not selected:
        print('mutation: no mutant matches %s' % ' '.join(parts))
        return 2
    # A row that no longer applies is reported at once: it would test nothing.
    faults = table_faults(selected)
    if faults:
        for fault in faults:
            print(fault)
        print('mutation: %d rows of tests/mutation/mutants.py do not apply; '
              'mend them to the code as it is' % len(faults))
        return 2

    the_legs = legs()
    workers_count = max(1, min(options.workers, len(selected)))
    print('mutation: %d mutants, %d at once, on %s' % (
        len(selected), workers_count,
        ', '.join(['%s (%s)' % (label, python or 'the default interpreter')
                   for label, python in the_legs])))
    sys.stdout.flush()

    scratch = tempfile.mkdtemp(prefix='core-mutation-')
    try:
        files = source_files()
        workers = []
        for index in range(workers_count):
            worker = Worker(os.path.join(scratch, 'w%d' % index), files, the_legs,
                            options.ctest_jobs, options.timeout)
            problem = worker.configure()
            if problem:
                print('mutation: %s' % problem)
                print(read(worker.log))
                return 2
            workers.append(worker)

        # The unmutated tree must pass first, or no verdict would mean anything.
        for label, python in the_legs:
            failed = workers[0].suite(label)
            if failed:
                print('mutation: the suite fails without a mutant on %s: %s' % (
                    label, failed == 'build failed' and failed or ', '.join(failed)))
                print(read(workers[0].log + '.ctest'))
                return 2

        pending = list(selected)
        outcomes = {}
        lock = threading.Lock()
        started = time.time()

        def work(worker):
            while True:
                lock.acquire()
                try:
                    if not pending:
                        return
                    mutant = pending.pop(0)
                finally:
                    lock.release()
                outcome = Outcome(mutant, worker.try_mutant(mutant))
                lock.acquire()
                try:
                    outcomes[mutant.name] = outcome
                    print(outcome.line())
                    sys.stdout.flush()
                finally:
                    lock.release()

        threads = [threading.Thread(target=work, args=(worker,)) for worker in workers]
        for thread in threads:
            thread.setDaemon(True)
            thread.start()
        for thread in threads:
            while thread.isAlive():
                thread.join(1)

        counts = {}
        bad = []
        for m in selected:
            word, detail, good = outcomes[m.name].verdict()
            counts[word] = counts.get(word, 0) + 1
            if not good:
                bad.append(outcomes[m.name])
        print('')
        print('mutation: %s, in %d s' % (', '.join(['%d %s' % (counts[word], word)
                                                     for word in sorted(counts)]),
                                          time.time() - started))
        for outcome in bad:
            print('  ' + outcome.line())
        return bad and 1 or 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    # Ended from outside, it still removes its scratch folder.
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(128 + signum))
    try:
        sys.exit(main(sys.argv[1:]))
    except KeyboardInterrupt:
        sys.exit(130)
