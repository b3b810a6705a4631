// The precompiled Qt headers (cmake/Qx742.cmake) need a target to belong to; it has no code.
