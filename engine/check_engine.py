"""check-engine: checks a tree of engine packages against what core calls in it.

    check-engine [--python EXE] [--torrent FILE] [--json] [--limit SECONDS]
                 [--program FILE] ENGINE_FOLDER...

The folders are the ones that an engine's launcher puts on sys.path before
`import core` (the folder that holds Brivane/ and brivaneengine/). The check
runs under EXE (a Python 2.6 or 2.7 interpreter; without --python, the one
that runs this checker), in child interpreters that have the folders first on
sys.path.

What it checks is read from core's program (launcher/program.py, or the copy
built into an installed checker; --program FILE reads another rendition of
it, such as a launcher with a mode of its own), never from a table of its
own, so that a statement added to the program is checked as it stands:

- every `import M`, and every name of every `from M import N`;
- what the program does with a name it takes from a module: each attribute
  it reads (pycompat.compat), each call, by its count of positional
  arguments and its keyword names (main(apptype, params, fake_client=True)),
  and the methods it calls on what such a call returns (the torrent
  definition of TorrentDef.load, the service of TSService(None)). A module
  imported whole (os, sys, binascii, json) is the interpreter's: its import
  is checked, its functions are not.

Each item is reported with the mode words and options it serves, read from
the program's tests: "--mode node", "--get-infohash", "every run" (each call
of run) or "import core" (the module's own statements).

Calls are bound, not made: a function binds by its parameters (as
inspect.getargspec reads them), a class through its __init__ without the
instance, a method without its first argument. A callable whose parameters
cannot be read (a builtin written in C) is unknown, not failed. Without
--torrent, a method called on what a call returns is looked up on the class:
the class called, or the class whose attribute was called (TorrentDef for
TorrentDef.load); one that the class lacks is unknown, since an instance may
carry it. With --torrent FILE, the checker makes the calls of the queries
that read a torrent whose arguments are literals or the torrent's path
(TorrentDef.load(FILE), the definition's methods, TSService(None)), checks
what they return where core needs a byte string (what it hands to
binascii.hexlify), and binds the rest on the objects they returned. It never
calls a tool, a front end or send_torrent.

An import inside a try statement whose handler catches everything is
optional: core goes on without it, and its absence is no failure (the report
quotes what core then prints, "not using pycompat").

Each module's items are checked in a child interpreter of their own, several
at a time, which writes no compiled files into the folders; a step (an
import, a call) that has not finished after --limit seconds (default 30) is
stopped, and one that exits or kills its child is reported on its item.
Whatever the engine's imports started is stopped with the child. Items that
depend on a failed one are not checked.

Statuses: ok, unknown, absent (an optional import), not checked, and the
failures: missing module, missing name, import failed (the module is there,
its import raised: a missing GUI toolkit reads "ImportError: No module named
wx"), cannot bind, call failed, wrong result, exited, hung, killed. The exit
status is 0 when no item failed, 1 when one did, 2 for a usage error.

The table shows the notes of items that are not ok, and of the calls the
check made; --json prints every item as one JSON object a line, with its
note, for an engine's CI.
"""

import os
import sys

# The modules of the interpreter's start. A child takes the others, the
# checker's own, out of sys.modules before it imports the engine's modules,
# which then find the folders' modules as core's imports would.
STARTUP_MODULES = set(sys.modules)

import ast  # noqa: E402
import imp  # noqa: E402
import inspect  # noqa: E402
import json  # noqa: E402
import traceback  # noqa: E402

# The interpreter's functions that core hands an engine's value to and that
# take a byte string: a call whose result core passes to one of them must
# return a byte string (binascii.hexlify also takes ASCII text, which core
# does not rely on).
BYTE_STRING_FUNCTIONS = ('binascii.hexlify',)

# An installed checker carries the program's text here (cmake/installed_checker.py).
PROGRAM_TEXT = None

DEFAULT_LIMIT = 30.0

# Not failures: the check of the item passed, could not tell, or was not made.
PASSING = ('ok', 'unknown', 'absent', 'not checked')

MODULE_LEVEL = 'import core'
RUN_LEVEL = 'every run'


# ---------------------------------------------------------------------------
# Reading the program

class Item(object):
    """One thing that the program needs of the engine's folders."""

    def __init__(self, kind, module, text, of=None, name=None):
        self.kind = kind          # 'import', 'from', 'attribute' or 'call'
        self.module = module      # the module whose child checks it
        self.text = text
        self.of = of              # the item whose value it is read from or called on
        self.name = name          # the name taken, read or called (None: the value itself)
        self.serves = []
        self.lines = []
        self.optional = None      # what core does without it, for an optional item
        self.positional = 0
        self.keywords = []
        self.spread = False       # *args or **kwargs: no shape to bind
        self.arguments = None     # [('literal', value) or ('input',)], or None: not makeable
        self.on_instance = False  # a method called on what a call returned
        self.byte_string_for = None
        self.made = False
        self.status = self.note = None

    def path(self):
        """The dotted text of the value, as later items name it."""
        if self.kind == 'from':
            return '%s.%s' % (self.module, self.name)
        if self.kind == 'call':
            return self.callee() + '(...)'
        return self.text

    def callee(self):
        if self.name is None:
            return self.of.path()
        return '%s.%s' % (self.of.path(), self.name)


def words_compared(test):
    """The strings that `test` compares with ==, in order."""
    found = []
    for node in ast.walk(test):
        if isinstance(node, ast.Compare) and [op for op in node.ops if isinstance(op, ast.Eq)]:
            for side in [node.left] + node.comparators:
                if isinstance(side, ast.Str) and side.s not in found:
                    found.append(side.s)
    return found


def option_words(tree):
    """({flag: the option words that set it True}, {name: the option words
    whose following word it takes}), from the statements that compare a word
    with option words: `show_version = True` under a test of "-v" and
    "--version", `mode = params[i + 1]` under a test of "--mode"."""
    flags, values = {}, {}

    def add(table, name, words):
        known = table.setdefault(name, [])
        known.extend([w for w in words if w not in known])

    def walk(statements, words):
        for node in statements:
            if isinstance(node, ast.If):
                own = words_compared(node.test)
                walk(node.body, own or words)
                walk(node.orelse, own and [] or words)
            elif isinstance(node, ast.Assign) and words:
                for target in node.targets:
                    if not isinstance(target, ast.Name):
                        continue
                    if isinstance(node.value, ast.Name) and node.value.id == 'True':
                        add(flags, target.id, words)
                    elif isinstance(node.value, ast.Subscript):
                        add(values, target.id, words)
            else:
                for name, field in ast.iter_fields(node):
                    if isinstance(field, list):
                        for child in field:
                            if isinstance(child, ast.excepthandler):
                                walk(child.body, words)
                            elif isinstance(child, ast.stmt):
                                walk([child], words)
    walk(tree.body, [])
    return flags, values


def argument_text(node):
    if isinstance(node, ast.Name):
        return node.id
    try:
        return repr(ast.literal_eval(node))
    except ValueError:
        return '...'


class ProgramReader(object):
    """Walks the program's statements in order and makes its items."""

    def __init__(self, tree):
        self.items = []
        self._by_key = {}
        self._names = {}      # name -> the item whose value it holds
        self._modules = {}    # name -> the module imported whole under it
        self._conditions = []  # option labels of the enclosing tests (None: any)
        self._optional = []   # what the enclosing try statements' handlers do
        self._level = MODULE_LEVEL
        self._line = 0
        self._inputs = []     # option values that the program passes to a call
        self.flags, self.values = option_words(tree)
        self.statements(tree.body)
        self._mark_made()

    # -- items -------------------------------------------------------------

    def _serves(self):
        labels = None
        for condition in self._conditions:
            if condition is not None:
                if labels is None:
                    labels = condition
                else:
                    labels = [label for label in labels if label in condition]
        if labels is None:
            return [self._level]
        return labels

    def _item(self, key, make):
        item = self._by_key.get(key)
        optional = [note for note in self._optional if note is not None]
        if item is None:
            item = make()
            item.id = len(self.items)
            item.optional = optional and optional[-1] or None
            self.items.append(item)
            self._by_key[key] = item
        elif not optional:
            # Needed somewhere without a handler: not optional.
            item.optional = None
        for label in self._serves():
            if label not in item.serves:
                item.serves.append(label)
        if self._line not in item.lines:
            item.lines.append(self._line)
        return item

    # -- statements --------------------------------------------------------

    def statements(self, body):
        for node in body:
            self.statement(node)

    def statement(self, node):
        self._line = node.lineno
        if isinstance(node, ast.Import):
            for alias in node.names:
                self._item(('import', alias.name),
                           lambda: Item('import', alias.name, 'import %s' % alias.name))
                bound = alias.asname or alias.name.split('.')[0]
                self._names.pop(bound, None)
                self._modules[bound] = alias.asname and alias.name or bound
        elif isinstance(node, ast.ImportFrom):
            module = '.' * (node.level or 0) + (node.module or '')
            for alias in node.names:
                item = self._item(('from', module, alias.name), lambda: Item(
                    'from', module, 'from %s import %s' % (module, alias.name), name=alias.name))
                self._bind(alias.asname or alias.name, item)
        elif isinstance(node, ast.Assign):
            value = self.expression(node.value)
            for target in node.targets:
                if isinstance(target, ast.Name):
                    self._bind(target.id, value)
                else:
                    self.expression(target)
        elif isinstance(node, ast.If):
            self.expression(node.test)
            self._conditions.append(self.condition(node.test))
            self.statements(node.body)
            self._conditions[-1] = None
            self.statements(node.orelse)
            self._conditions.pop()
        elif isinstance(node, ast.TryExcept):
            catch_all = [handler for handler in node.handlers if handler.type is None]
            self._optional.append(catch_all and self._without(catch_all[0]) or None)
            self.statements(node.body)
            self._optional.pop()
            for handler in node.handlers:
                self.expression(handler.type)
                self.statements(handler.body)
            self.statements(node.orelse)
        elif isinstance(node, ast.FunctionDef):
            saved, self._level = self._level, RUN_LEVEL
            self.statements(node.body)
            self._level = saved
        else:
            for child in ast.iter_child_nodes(node):
                if isinstance(child, ast.stmt):
                    self.statement(child)
                else:
                    self.expression(child)

    def _bind(self, name, item):
        self._modules.pop(name, None)
        if item is None:
            self._names.pop(name, None)
        else:
            self._names[name] = item

    @staticmethod
    def _without(handler):
        """What core does when the guarded statements fail: the texts it prints."""
        said = []
        for node in ast.walk(handler):
            if isinstance(node, ast.Print):
                said.extend(['"%s"' % value.s for value in node.values
                             if isinstance(value, ast.Str)])
        if said:
            return 'core will print %s' % ' '.join(said)
        return 'core goes on without it'

    def condition(self, test):
        """The option labels that a test lets through, or None: any."""
        if isinstance(test, ast.Name):
            return self.flags.get(test.id)
        if isinstance(test, ast.BoolOp):
            parts = [self.condition(value) for value in test.values]
            if isinstance(test.op, ast.Or):
                if None in parts:
                    return None
                return [label for part in parts for label in part]
            known = [part for part in parts if part is not None]
            if not known:
                return None
            return [label for label in known[0] if not [p for p in known if label not in p]]
        if (isinstance(test, ast.Compare) and isinstance(test.left, ast.Name)
                and test.left.id in self.values and len(test.ops) == 1
                and isinstance(test.ops[0], ast.Eq) and isinstance(test.comparators[0], ast.Str)):
            return ['%s %s' % (word, test.comparators[0].s) for word in self.values[test.left.id]]
        return None

    # -- expressions ---------------------------------------------------------

    def expression(self, node):
        """Walks an expression in evaluation order; the item whose value it
        is, or None."""
        if node is None:
            return None
        if isinstance(node, ast.Name):
            if isinstance(node.ctx, ast.Load):
                return self._names.get(node.id)
            return None
        if isinstance(node, ast.Attribute) and isinstance(node.ctx, ast.Load):
            holder = self.expression(node.value)
            if holder is None:
                return None
            return self._item(('attribute', holder.id, node.attr), lambda: Item(
                'attribute', holder.module, '%s.%s' % (holder.path(), node.attr), holder,
                node.attr))
        if isinstance(node, ast.Call):
            return self.call(node)
        for child in ast.iter_child_nodes(node):
            self.expression(child)
        return None

    def _dotted(self, node):
        """'binascii.hexlify' for an attribute of a module imported whole."""
        if (isinstance(node, ast.Attribute) and isinstance(node.value, ast.Name)
                and node.value.id in self._modules):
            return '%s.%s' % (self._modules[node.value.id], node.attr)
        return None

    def call(self, node):
        func = node.func
        if isinstance(func, ast.Attribute):
            holder, name = self.expression(func.value), func.attr
        else:
            holder, name = self.expression(func), None
        given = [self.expression(argument) for argument in node.args]
        for keyword in node.keywords:
            self.expression(keyword.value)
        self.expression(node.starargs)
        self.expression(node.kwargs)
        if self._dotted(func) in BYTE_STRING_FUNCTIONS:
            for value in given:
                if value is not None and value.kind == 'call':
                    value.byte_string_for = self._dotted(func)
        if holder is None:
            return None
        texts = [argument_text(argument) for argument in node.args]
        texts += ['%s=%s' % (k.arg, argument_text(k.value)) for k in node.keywords]
        if node.starargs is not None:
            texts.append('*' + argument_text(node.starargs))
        if node.kwargs is not None:
            texts.append('**' + argument_text(node.kwargs))

        def make():
            item = Item('call', holder.module, '', holder, name)
            item.text = '%s(%s)' % (item.callee(), ', '.join(texts))
            item.positional = len(node.args)
            item.keywords = [keyword.arg for keyword in node.keywords]
            item.spread = node.starargs is not None or node.kwargs is not None
            item.on_instance = holder.kind == 'call' and name is not None
            item.arguments = self._makeable(node)
            return item
        return self._item(('call', holder.id, name, tuple(texts)), make)

    def _makeable(self, node):
        """The arguments of a call the check may make: literals and the
        option value the program passes on (the torrent's path); None when
        the call has any other."""
        if node.starargs is not None or node.kwargs is not None or node.keywords:
            return None
        arguments = []
        for argument in node.args:
            if isinstance(argument, ast.Name) and argument.id in self.values:
                if argument.id not in self._inputs:
                    self._inputs.append(argument.id)
                arguments.append(('input',))
                continue
            try:
                value = ast.literal_eval(argument)
            except ValueError:
                return None
            # What the child receives through JSON as it is.
            if not isinstance(value, (type(None), bool, int, long, float, str)):
                return None
            arguments.append(('literal', value))
        return arguments

    def _mark_made(self):
        """A call is made with --torrent when it serves only the options that
        take the value it is given (the torrent queries), takes only
        literals and that value, and is called on what the check has: a name
        taken from a module or the result of a call it made."""
        inputs = []
        for name in self._inputs:
            inputs.extend(self.values[name])
        for item in self.items:
            if item.kind != 'call' or item.arguments is None or not item.serves:
                continue
            if [label for label in item.serves if label not in inputs]:
                continue
            holder = item.of
            while holder.kind == 'attribute':
                holder = holder.of
            item.made = holder.kind in ('import', 'from') or holder.made


def read_program(text, filename):
    tree = compile(text, filename, 'exec', ast.PyCF_ONLY_AST)
    return ProgramReader(tree).items


# ---------------------------------------------------------------------------
# The child: one module's items, checked in this interpreter

def exception_text(info, own_file):
    """'ValueError: text (at file, line N)' for sys.exc_info() `info`."""
    kind, value, tb = info
    name = getattr(kind, '__name__', None) or str(kind)
    try:
        text = str(value)
    except Exception:
        text = repr(value)
    result = text and '%s: %s' % (name, text) or name
    frames = traceback.extract_tb(tb)
    if frames and frames[-1][0] != own_file:
        result += ' (at %s, line %d)' % (frames[-1][0], frames[-1][1])
    return result


def module_found(name):
    """Whether the module `name` is there to import, as the import system
    finds files: each package on the way, then the module."""
    path = None
    parts = name.split('.')
    for index, part in enumerate(parts):
        last = index == len(parts) - 1
        prefix = '.'.join(parts[:index + 1])
        loaded = sys.modules.get(prefix)
        if loaded is not None and not last:
            path = getattr(loaded, '__path__', None)
            if path is None:
                return False
            continue
        try:
            f, pathname, description = imp.find_module(part, path)
        except ImportError:
            return False
        if f is not None:
            f.close()
        if description[2] == imp.PKG_DIRECTORY:
            path = [pathname]
        elif not last:
            return False
    return True


def reading(callee, on_instance):
    """How a call of `callee` binds: ('spec', (args, varargs, varkw,
    defaults), skip, description), ('unknown', why) or ('fault', why)."""
    name = getattr(callee, '__name__', None) or type(callee).__name__
    if inspect.isclass(callee):
        init = getattr(callee, '__init__', None)
        if init is None:
            # An old-style class without __init__ takes no arguments.
            return 'spec', ([], None, None, None), 0, 'the class %s' % name
        function = getattr(init, 'im_func', None)
        if inspect.isfunction(function):
            return 'spec', inspect.getargspec(function), 1, '%s.__init__' % name
        if init == object.__init__ and callee.__new__ == object.__new__:
            return 'spec', ([], None, None, None), 0, 'the class %s' % name
        return 'unknown', 'the __init__ of the class %s is not Python code' % name
    if inspect.ismethod(callee):
        if callee.im_self is None and not on_instance:
            return 'fault', '%s is a method of instances, and core calls it on the class' % name
        if not inspect.isfunction(callee.im_func):
            return 'unknown', '%s is not Python code: its parameters cannot be read' % name
        return 'spec', inspect.getargspec(callee.im_func), 1, name
    if inspect.isfunction(callee):
        return 'spec', inspect.getargspec(callee), 0, name
    if not callable(callee):
        return 'fault', 'not callable: a %s' % type(callee).__name__
    call = getattr(callee, '__call__', None)
    if inspect.ismethod(call) and inspect.isfunction(call.im_func):
        return 'spec', inspect.getargspec(call.im_func), 1, '%s.__call__' % type(callee).__name__
    return 'unknown', 'a builtin (%s): its parameters cannot be read' % name


def binding_fault(spec, skip, positional, keywords):
    """What stops a call with `positional` arguments and the `keywords`
    from binding to the parameters `spec`, skipping the first `skip`; None
    when it binds."""
    args, varargs, varkw, defaults = spec
    names = list(args[skip:])
    if skip > len(args) and varargs is None:
        return 'it has no parameter for the instance'
    required = len(args) - len(defaults or ()) - skip
    if positional > len(names) and varargs is None:
        return 'it takes at most %d positional arguments, and core gives %d' % (
            len(names), positional)
    for keyword in keywords:
        if keyword in names[:positional]:
            return "core gives '%s' twice: by position and by keyword" % keyword
        if keyword not in names and varkw is None:
            return "it has no parameter '%s'" % keyword
    missing = [n for n in names[positional:max(required, 0)] if n not in keywords]
    if missing:
        return 'it needs %s, which core does not give' % ', '.join(
            ["'%s'" % (n,) for n in missing])
    return None


def signature_text(spec, skip, description):
    args, varargs, varkw, defaults = spec
    return description + inspect.formatargspec(args[skip:], varargs, varkw, defaults)


def value_text(value):
    """'the module M', 'the class C' or 'a value of type T', for notes."""
    if inspect.ismodule(value):
        return 'the module %s' % value.__name__
    if inspect.isclass(value):
        return 'the class %s' % value.__name__
    kind = type(value)
    if kind.__module__ in ('__builtin__', 'exceptions'):
        return 'a value of type %s' % kind.__name__
    return 'a value of type %s.%s' % (kind.__module__, kind.__name__)


class ModuleCheck(object):
    """The items of one module, checked in this interpreter, in order."""

    def __init__(self, torrent, say, own_file):
        self.torrent = torrent
        self.say = say
        self.own_file = own_file
        self.imported = {}   # module -> (status, module object or note)
        self.values = {}     # item id -> its value
        self.classes = {}    # call item id -> the class whose instance it returns
        self.statuses = {}

    def run(self, steps):
        for step in steps:
            self.say(begin=step['id'])
            status, note = self.check(step)
            self.statuses[step['id']] = status
            result = {'id': step['id'], 'status': status, 'note': note}
            if status == 'not checked':
                result['cause'] = step['of']
            self.say(**result)

    def load(self, module):
        """(status, the module or a note), the import made once."""
        if module not in self.imported:
            try:
                __import__(module)
                outcome = ('ok', sys.modules[module])
            except SystemExit:
                code = sys.exc_info()[1].code
                outcome = ('exited', 'the import raised SystemExit(%r): core would exit there'
                           % (code,))
            except:
                info = sys.exc_info()
                status = 'import failed'
                if issubclass(info[0], ImportError) and not module_found(module):
                    status = 'missing module'
                outcome = (status, exception_text(info, self.own_file))
            self.imported[module] = outcome
        return self.imported[module]

    def check(self, step):
        kind = step['kind']
        if kind in ('import', 'from'):
            status, found = self.load(step['module'])
            if status != 'ok':
                return status, found
            if kind == 'import':
                return 'ok', None
            return self.take(step, found)
        of = step['of']
        if self.statuses.get(of) not in ('ok', 'unknown'):
            return 'not checked', None
        if kind == 'attribute':
            holder = self.values.get(of)
            try:
                self.values[step['id']] = getattr(holder, step['name'])
            except AttributeError:
                return 'missing name', '%s has no attribute %s' % (
                    value_text(holder), step['name'])
            return 'ok', None
        return self.call(step)

    def take(self, step, module):
        """The name of a from-import; as the from statement does, a
        submodule of that name is imported when the module lacks it."""
        name = step['name']
        if not hasattr(module, name) and hasattr(module, '__path__'):
            status, found = self.load('%s.%s' % (step['module'], name))
            if status not in ('ok', 'missing module'):
                return status, found
        try:
            self.values[step['id']] = getattr(module, name)
        except AttributeError:
            return 'missing name', '%s has no name %s' % (step['module'], name)
        return 'ok', None

    def call(self, step):
        of, name = step['of'], step['name']
        found = ''
        if name is None:
            callee = self.values.get(of)
        elif of in self.values:
            holder = self.values[of]
            try:
                callee = getattr(holder, name)
            except AttributeError:
                return 'missing name', '%s has no attribute %s' % (value_text(holder), name)
        elif of in self.classes:
            cls = self.classes[of]
            if not hasattr(cls, name):
                return 'unknown', 'not on the class %s: an instance may carry it' % cls.__name__
            callee = getattr(cls, name)
            found = 'found on the class %s; ' % cls.__name__
        else:
            return 'unknown', 'what it is called on is known only when core makes that call'
        if inspect.isclass(callee):
            self.classes[step['id']] = callee
        elif name is not None and inspect.isclass(self.values.get(of)):
            self.classes[step['id']] = self.values[of]
        if step['spread']:
            return 'unknown', found + 'core passes *args or **kwargs: no shape to bind'
        read = reading(callee, step['on_instance'])
        if read[0] == 'unknown':
            return 'unknown', found + read[1]
        if read[0] == 'fault':
            return 'cannot bind', found + read[1]
        spec, skip, description = read[1:]
        shape = signature_text(spec, skip, description)
        fault = binding_fault(spec, skip, step['positional'], step['keywords'])
        if fault is not None:
            return 'cannot bind', '%s%s: %s' % (found, shape, fault)
        if not step['make']:
            return 'ok', '%sbinds to %s' % (found, shape)
        return self.make(step, callee)

    def make(self, step, callee):
        arguments = []
        for argument in step['arguments']:
            if argument[0] == 'input':
                arguments.append(self.torrent)
            else:
                arguments.append(argument[1])
        try:
            result = callee(*arguments)
        except SystemExit:
            return 'exited', 'the call raised SystemExit(%r): core would exit there' % (
                sys.exc_info()[1].code,)
        except:
            return 'call failed', exception_text(sys.exc_info(), self.own_file)
        self.values[step['id']] = result
        needs = step['byte_string_for']
        if needs is not None:
            if not isinstance(result, str):
                return 'wrong result', ('it returned %s, not a byte string: core passes it '
                                        'to %s' % (value_text(result), needs))
            return 'ok', 'called: it returned a byte string of %d bytes' % len(result)
        return 'ok', 'called: it returned %s' % value_text(result)


def byte_strings(value):
    """What the parent sent through JSON (byte strings as latin-1 text, one
    character a byte: a folder's path may hold any bytes), as it was."""
    if isinstance(value, unicode):
        return value.encode('latin-1')
    if isinstance(value, list):
        return [byte_strings(v) for v in value]
    if isinstance(value, dict):
        return dict([(byte_strings(k), byte_strings(v)) for k, v in value.items()])
    return value


def child_main(text):
    """Checks the steps of the work in `text` (JSON), writing one line of
    JSON for each beginning and each result on the standard output it was
    given; the engine's own output goes to standard error."""
    # Kept alive here: a module that is freed loses its globals.
    kept = []
    for name in set(sys.modules) - STARTUP_MODULES:
        kept.append(sys.modules.pop(name))
    work = byte_strings(json.loads(text))
    results = os.dup(1)
    os.dup2(2, 1)
    devnull = os.open(os.devnull, os.O_RDONLY)
    os.dup2(devnull, 0)
    os.close(devnull)
    own_file = os.path.abspath(__file__)
    # The check leaves the tree as it found it.
    sys.dont_write_bytecode = True
    del sys.path[0]
    sys.path[0:0] = work['folders']
    sys.argv[1:] = []

    def say(**fields):
        for key, value in fields.items():
            if isinstance(value, str):
                fields[key] = value.decode('utf-8', 'replace')
        os.write(results, json.dumps(fields) + '\n')

    ModuleCheck(work['torrent'], say, own_file).run(work['steps'])
    say(done=True)
    # Threads or exit handlers of the engine's modules do not hold the child.
    os._exit(0)


# ---------------------------------------------------------------------------
# The parent: children side by side, each step within the limit

class Child(object):
    def __init__(self, python, module, items, folders, torrent, limit):
        import subprocess, tempfile, time
        self.module = module
        self.items = items
        self.limit = limit
        self.results = {}
        self.current = None
        self.done = False
        self.buffer = ''
        self.errors = tempfile.TemporaryFile()
        work = {'folders': folders, 'torrent': torrent, 'steps': [step(item) for item in items]}
        devnull = open(os.devnull)
        try:
            self.process = subprocess.Popen(
                [python, os.path.abspath(__file__), '--child',
                 json.dumps(work, encoding='latin-1')],
                stdin=devnull, stdout=subprocess.PIPE, stderr=self.errors,
                close_fds=True, preexec_fn=os.setsid)
        finally:
            devnull.close()
        self.deadline = time.time() + limit

    def fileno(self):
        return self.process.stdout.fileno()

    def feed(self, data):
        import time
        self.buffer += data
        while '\n' in self.buffer:
            line, self.buffer = self.buffer.split('\n', 1)
            message = json.loads(line)
            self.deadline = time.time() + self.limit
            if 'begin' in message:
                self.current = message['begin']
            elif 'id' in message:
                self.results[message['id']] = message
                self.current = None
            elif message.get('done'):
                self.done = True

    def stop(self):
        """Kills the child and all that it started (its process group)."""
        import signal
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except OSError:
            pass

    def finish(self, hung):
        """Sets the status and note of each of the child's items; what the
        engine's imports started is stopped with the child."""
        self.stop()
        status = self.process.wait()
        self.process.stdout.close()
        by_id = dict([(item.id, item) for item in self.items])
        for item in self.items:
            result = self.results.get(item.id)
            if result is not None:
                item.status = result['status'].encode('utf-8')
                item.note = result['note'] and result['note'].encode('utf-8')
                if 'cause' in result:
                    cause = by_id[result['cause']]
                    item.note = 'not checked: it needs %s (%s)' % (cause.text, cause.status)
                continue
            if item.id != self.current:
                item.status = 'not checked'
                if self.current in by_id:
                    item.note = 'not checked: the check of %s ended at %s' % (
                        self.module, by_id[self.current].text)
                else:
                    item.note = 'not checked: the check of %s ended before it' % self.module
                continue
            what = item.kind in ('import', 'from') and 'the import' or 'the call'
            if hung:
                item.status = 'hung'
                item.note = '%s did not finish within %g s: stopped' % (what, self.limit)
            elif status < 0:
                item.status = 'killed'
                item.note = '%s killed the process (signal %d)' % (what, -status)
            else:
                item.status = 'exited'
                item.note = '%s ended the process with status %d' % (what, status)
                self.errors.seek(0)
                last = [line for line in self.errors.read().splitlines() if line.strip()][-1:]
                if last:
                    item.note += ': %s' % last[0]
        self.errors.close()


def step(item):
    """What a child needs of an item."""
    return {'id': item.id, 'kind': item.kind, 'module': item.module, 'name': item.name,
            'of': item.of and item.of.id, 'positional': item.positional,
            'keywords': item.keywords, 'spread': item.spread, 'on_instance': item.on_instance,
            'make': item.made, 'arguments': item.arguments,
            'byte_string_for': item.byte_string_for}


def check_items(items, python, folders, torrent, limit, jobs):
    """Runs the children, `jobs` at a time, one for each module."""
    import errno, select, time
    modules = []
    for item in items:
        if item.module not in modules:
            modules.append(item.module)
    if not torrent:
        for item in items:
            item.made = False
    waiting = [(module, [item for item in items if item.module == module]) for module in modules]
    running = []
    while waiting or running:
        while waiting and len(running) < jobs:
            module, own = waiting.pop(0)
            running.append(Child(python, module, own, folders, torrent, limit))
        timeout = max(0.0, min([child.deadline for child in running]) - time.time())
        try:
            ready = select.select(running, [], [], min(timeout, 0.5))[0]
        except select.error, e:
            if e.args[0] == errno.EINTR:
                continue
            raise
        for child in ready:
            data = os.read(child.fileno(), 65536)
            if data:
                child.feed(data)
            if not data or child.done:
                running.remove(child)
                child.finish(hung=False)
        now = time.time()
        for child in running[:]:
            if child.deadline <= now:
                child.stop()
                running.remove(child)
                child.finish(hung=True)


def apply_optional(items):
    """An optional item that could not be imported is absent: core does
    without it."""
    for item in items:
        if item.optional and item.status in ('missing module', 'missing name',
                                             'import failed', 'exited'):
            item.note = 'optional, %s (%s: %s)' % (item.optional, item.status, item.note)
            item.status = 'absent'
    for item in items:
        if item.status == 'not checked' and item.of is not None and item.of.status == 'absent':
            item.note = 'not checked: it needs %s (absent), and core does without both' % (
                item.of.text,)


# ---------------------------------------------------------------------------
# The report

def table(items, out):
    width = max([len(item.text) for item in items] + [4])
    status_width = max([len(item.status) for item in items] + [6])
    out.write('%-*s  %-*s  %s\n' % (status_width, 'status', width, 'item', 'serves'))
    for item in items:
        out.write('%-*s  %-*s  %s\n' % (status_width, item.status, width, item.text,
                                         ', '.join(item.serves)))
        if item.note and (item.status != 'ok' or item.made):
            out.write('%s  %s\n' % (' ' * status_width, item.note))
    counts = []
    for status in PASSING:
        count = len([item for item in items if item.status == status])
        if count:
            counts.append('%d %s' % (count, status))
    failed = [item for item in items if item.status not in PASSING]
    if failed:
        counts.append('%d failed' % len(failed))
    out.write('%d items: %s\n' % (len(items), ', '.join(counts)))


def json_lines(items, out):
    for item in items:
        out.write(json.dumps({'item': item.text, 'kind': item.kind, 'status': item.status,
                              'failed': item.status not in PASSING, 'serves': item.serves,
                              'note': item.note, 'lines': item.lines}, sort_keys=True) + '\n')


def interpreter_version(python):
    """'2.7.18' for a Python 2.6 or 2.7 interpreter, else None."""
    import subprocess
    code = 'import sys; sys.stdout.write("%d.%d.%d" % sys.version_info[:3])'
    try:
        process = subprocess.Popen([python, '-c', code], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, close_fds=True)
    except OSError:
        return None
    out = process.communicate()[0]
    if process.returncode != 0 or not (out.startswith('2.6.') or out.startswith('2.7.')):
        return None
    return out


def cpu_count():
    try:
        import multiprocessing
        return multiprocessing.cpu_count()
    except (ImportError, NotImplementedError):
        return 2


def main(argv):
    import optparse, signal
    # A reader that stops reading (| head) ends the report quietly, as it
    # ends cat.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    parser = optparse.OptionParser(
        usage='%prog [--python EXE] [--torrent FILE] [--json] [--limit SECONDS] '
              '[--program FILE] ENGINE_FOLDER...',
        description='Checks the engine packages in the folders (the ones put on sys.path '
                    'before `import core`) against what core calls in them.')
    parser.prog = 'check-engine'
    parser.add_option('--python', metavar='EXE', default=sys.executable,
                      help='the Python 2.6 or 2.7 interpreter that checks (default: %default)')
    parser.add_option('--torrent', metavar='FILE',
                      help='load FILE with the torrent definition and make the calls of the '
                           'torrent queries (never send_torrent)')
    parser.add_option('--json', action='store_true', help='one JSON object a line for each item')
    parser.add_option('--limit', metavar='SECONDS', type='float', default=DEFAULT_LIMIT,
                      help='the time an import or a call may take (default: %default)')
    parser.add_option('--program', metavar='FILE',
                      help="read what core calls from FILE, a rendition of core's program, "
                           'instead of %s' % (PROGRAM_TEXT is None and 'launcher/program.py'
                                              or 'the one built in'))
    options, folders = parser.parse_args(argv)
    if not folders:
        parser.error('no engine folder given')
    if options.limit <= 0:
        parser.error('--limit must be a positive number of seconds')
    for folder in folders:
        if not os.path.isdir(folder):
            parser.error('%s is not a folder' % folder)
    if options.torrent is not None and not os.path.isfile(options.torrent):
        parser.error('%s is not a file' % options.torrent)
    version = interpreter_version(options.python)
    if version is None:
        parser.error('%s is not a Python 2.6 or 2.7 interpreter' % options.python)

    program = options.program
    if program is None and PROGRAM_TEXT is not None:
        text, program = PROGRAM_TEXT, '(built in)'
    else:
        if program is None:
            here = os.path.dirname(os.path.abspath(__file__))
            program = os.path.join(os.path.dirname(here), 'launcher', 'program.py')
        try:
            f = open(program)
            try:
                text = f.read()
            finally:
                f.close()
        except IOError, e:
            parser.error('cannot read the program %s: %s' % (program, e.strerror))
    try:
        items = read_program(text, program)
    except SyntaxError, e:
        parser.error('cannot read the program %s: %s' % (program, e))

    torrent = options.torrent and os.path.abspath(options.torrent)
    check_items(items, options.python, [os.path.abspath(f) for f in folders], torrent,
                options.limit, cpu_count())
    apply_optional(items)
    if options.json:
        json_lines(items, sys.stdout)
    else:
        sys.stdout.write('check-engine: %s, Python %s at %s, program %s\n' % (
            ' '.join(folders), version, options.python, program))
        table(items, sys.stdout)
    sys.stdout.flush()
    return [item for item in items if item.status not in PASSING] and 1 or 0


if __name__ == '__main__':
    if sys.argv[1:2] == ['--child']:
        child_main(sys.argv[2])
    sys.exit(main(sys.argv[1:]))
