// Ref: one owned reference to an interpreter object.
//
// A Ref releases its reference exactly once, when it is destroyed or given a
// new value, and moves without counting. Taking ownership is spelled out:
// Ref::steal adopts a new reference that a C API call returned, Ref::borrow
// takes a reference of its own to a borrowed pointer. A plain PyObject* in
// this module is always borrowed.
#ifndef CORE_MODULE_REF_H
#define CORE_MODULE_REF_H

#include <Python.h>

namespace core {

class Ref {
 public:
  Ref() : ptr_(nullptr) {}
  ~Ref() { Py_XDECREF(ptr_); }

  Ref(Ref &&other) : ptr_(other.ptr_) { other.ptr_ = nullptr; }
  Ref &operator=(Ref &&other) {
    if (this != &other) {
      // The new value is in place before the old one goes: releasing can run
      // arbitrary code that may look at this reference.
      PyObject *old = ptr_;
      ptr_ = other.ptr_;
      other.ptr_ = nullptr;
      Py_XDECREF(old);
    }
    return *this;
  }
  Ref(const Ref &) = delete;
  Ref &operator=(const Ref &) = delete;

  // Adopts a new reference (null stays null: the failed call's exception is pending).
  static Ref steal(PyObject *ptr) { return Ref(ptr); }
  // Takes a reference of its own to a borrowed pointer.
  static Ref borrow(PyObject *ptr) {
    Py_XINCREF(ptr);
    return Ref(ptr);
  }
  PyObject *get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // Hands the reference over to the caller, who now owns it.
  PyObject *release() {
    PyObject *ptr = ptr_;
    ptr_ = nullptr;
    return ptr;
  }

 private:
  explicit Ref(PyObject *ptr) : ptr_(ptr) {}
  PyObject *ptr_;
};

}  // namespace core

#endif
