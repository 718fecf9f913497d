"""Paths of the unit: every link taken inside the root, as its loader would."""
import os
import shutil
import tempfile
import unittest

from unit_check.unit import Unit


class Resolve(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="unit-check-paths.")
        self.addCleanup(shutil.rmtree, self.root)
        os.makedirs(f"{self.root}/usr/lib/arch")
        open(f"{self.root}/usr/lib/arch/libx.so.1", "w").close()
        os.symlink("usr/lib", f"{self.root}/lib")
        self.unit = Unit(self.root)

    def link(self, target, at="/lib/arch/link"):
        os.symlink(target, self.root + at)
        return self.unit.resolve(at)

    def test_links_stay_in_the_root(self):
        for target in ("/lib/arch/libx.so.1", "libx.so.1", "../../../../../usr/lib/arch/libx.so.1"):
            with self.subTest(target):
                where = self.link(target)
                self.assertTrue(where.exists)
                self.assertEqual(where.path, "/usr/lib/arch/libx.so.1")
                os.remove(f"{self.root}/usr/lib/arch/link")

    def test_a_link_that_leads_out_of_the_root_is_named(self):
        # /etc/hostname is on this machine, not in the unit.
        where = self.link("/etc/hostname")
        self.assertFalse(where.exists)
        self.assertEqual(where.why_missing(), "a link to /etc/hostname, which is not in the unit")

    def test_a_folder_link_out_of_the_root_is_followed_in_the_root(self):
        # Each is a folder on this machine, holding hostname there; none in the unit.
        for target in ("/etc", "../../../../../../../etc", self.root + "/../../../../etc"):
            with self.subTest(target):
                os.symlink(target, f"{self.root}/lib/arch/etc")
                self.assertFalse(self.unit.exists("/lib/arch/etc/hostname"))
                self.assertEqual(self.unit.listdir("/lib/arch/etc"), [])
                os.remove(f"{self.root}/lib/arch/etc")

    def test_a_loop_ends(self):
        os.symlink("b", f"{self.root}/a")
        os.symlink("a", f"{self.root}/b")
        self.assertEqual(self.unit.resolve("/a").why_missing(), "a loop of links in the unit")

    def test_a_path_inside_the_root_is_its_unit_path(self):
        self.assertEqual(self.unit.unit_path(f"{self.root}/opt/qtxd"), "/opt/qtxd")
        self.assertIsNone(self.unit.unit_path("/opt/qtxd"))
