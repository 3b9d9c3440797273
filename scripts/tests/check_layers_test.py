#!/usr/bin/env python3
"""The layer check run on small trees and link lists: it must stop each
wrong-way include or link and let the right-way ones pass.

    check_layers_test.py CHECK_LAYERS_SCRIPT
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None

# A tree with one unit in each of the layers the cases use.
BASE = {
    "common/logger/LoggerCore.h": "#pragma once\n",
    "formkit/vcl/Canvas.h": "#pragma once\n",
    "formkit/Unit_Form_Tarquen.h": '#pragma once\n#include "vcl/Canvas.h"\n#include <QWidget>\n',
    "components/db/IBQuery.h": "#pragma once\n",
    "components/CBZORQ.h": '#pragma once\n#include "db/IBQuery.h"\n#include "Unit_Form_Tarquen.h"\n',
    "mirevo/captura/Unit_Captura.h": '#pragma once\n#include "CBZORQ.h"\n#include "vcl/Canvas.h"\n',
    "mirevo/captura/Unit_Captura.cpp": '#include "captura/Unit_Captura.h"\n#include "db/IBQuery.h"\n',
    "farosdrive/Readers/EdfFile.h": '#pragma once\n#include "logger/LoggerCore.h"\n',
    "quorvel/Logger.h": '#pragma once\n#include "logger/LoggerCore.h"\n',
    "build/mirevo/Generated.cpp": '#include "Unit_Captura.h"\n',
}


class LayerCheck(unittest.TestCase):
    def run_check(self, extra, links=None):
        with tempfile.TemporaryDirectory() as root:
            for path, text in {**BASE, **extra}.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            command = [sys.executable, SCRIPT, root]
            if links is not None:
                # The build's list: absolute folders, tab-separated, as CMake writes it.
                with open(os.path.join(root, "links.txt"), "w") as f:
                    for source, used, names in links:
                        f.write(f"{os.path.join(root, source)}\t{os.path.join(root, used)}\t{names}\n")
                command += ["--links", os.path.join(root, "links.txt")]
            done = subprocess.run(command, capture_output=True, text=True)
            return done.returncode, done.stdout

    def test_includes_down_the_layers_pass(self):
        # Includes below the file's layer, beside it, of headers the tree does
        # not hold, and files of a build tree (never checked).
        code, out = self.run_check({})
        self.assertEqual(code, 0, out)

    def test_includes_up_the_layers_fail(self):
        cases = [
            ("a component reaching into the monitor", "components/Edit_Tipo.cpp",
             '#include "Edit_Tipo.h"\n#include "Unit_Captura.h"\n', "components/Edit_Tipo.cpp:2"),
            ("the form kit reaching into a component", "formkit/Unit_Form_Tarquen.cpp",
             '#include "CBZORQ.h"\n', "formkit/Unit_Form_Tarquen.cpp:1"),
            ("the form kit through a relative path", "formkit/vcl/Panel.cpp",
             '#include "../../mirevo/captura/Unit_Captura.h"\n', "formkit/vcl/Panel.cpp:1"),
            ("the database layer reaching into the components", "components/db/IBQuery.cpp",
             '#include "db/IBQuery.h"\n# include <CBZORQ.h>\n', "components/db/IBQuery.cpp:2"),
            ("the shared code reaching into a program", "common/logger/LoggerCore.cpp",
             '#include "Readers/EdfFile.h"\n', "common/logger/LoggerCore.cpp:1"),
            ("a console program reaching into another", "quorvel/main.cpp",
             '#include "Readers/EdfFile.h"\n', "quorvel/main.cpp:1"),
            ("a test of a lower layer using a higher one's helper", "formkit/tests/forms/form_tests.cpp",
             '#include "captura/Unit_Captura.h"\n', "formkit/tests/forms/form_tests.cpp:1"),
        ]
        for what, path, text, where in cases:
            with self.subTest(what):
                code, out = self.run_check({path: text})
                self.assertEqual(code, 1, out)
                self.assertIn(where, out)
                self.assertEqual(len(out.strip().splitlines()), 1, out)

    def test_links_down_the_layers_pass_and_up_fail(self):
        down = [("mirevo", "components", "mirevo -> components"),
                ("components", "formkit", "components -> formkit_forms"),
                ("components/tests/demo", "components/db", "components_demo -> components_db"),
                ("farosdrive/Readers", "common/utils", "edf_reader -> kit_utils"),
                ("mirevo/tests/captura", "formkit/tests/settings", "captura_programa_tests -> stub_lexavo_all")]
        code, out = self.run_check({}, down)
        self.assertEqual(code, 0, out)
        up = [("components", "mirevo", "components -> mirevo_captura"),
              ("formkit", "components", "formkit_forms -> components"),
              ("components/db", "components", "components_db -> components"),
              ("common/logger", "quorvel", "kit_logger_core -> quorvel_core"),
              ("formkit/tests/forms", "mirevo/tests/support/simulator", "formkit_forms_tests -> mirevo_recorder_simulator")]
        for link in up:
            with self.subTest(link[2]):
                code, out = self.run_check({}, down + [link])
                self.assertEqual(code, 1, out)
                self.assertIn(link[2], out)
                self.assertEqual(len(out.strip().splitlines()), 1, out)

    def test_a_file_outside_the_known_folders_fails(self):
        code, out = self.run_check({"tools/extra.cpp": '#include "CBZORQ.h"\n'})
        self.assertEqual(code, 1, out)
        self.assertIn("tools/extra.cpp", out)


if __name__ == "__main__":
    SCRIPT = sys.argv.pop(1)
    unittest.main()
