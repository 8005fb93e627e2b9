#pragma once
// Small dense linear algebra for the chart: matrices, vectors, Givens rotations, a
// least-squares solver by Givens QR decomposition, and polynomial fitting on top of it.
//
// Nothing here throws. Operands that do not fit together increment g_nMatrixSizeErrors and
// the operation computes over the part both operands hold, never reading or writing outside
// them; a failed allocation increments g_nMatrixAllocErrors and leaves a 1 x 1 (or 1-element)
// zero object. A singular system is not guarded inside the solver: its result then holds
// non-finite values, which callers check (PolyFitTrend does).
//
// Threads: the user-interface thread; the two counters are plain process-wide integers.

#include <cstdint>
#include <vector>

extern std::int32_t g_nMatrixAllocErrors;
extern std::int32_t g_nMatrixSizeErrors;

class Vector {
public:
    Vector();
    explicit Vector(int n);   // n below 1 becomes 1; all elements 0

    int Size() const { return m_nSize; }
    // An index below 0 or not below the size reaches element 0.
    double& operator[](int index);
    double operator[](int index) const;

private:
    int m_nSize = 1;
    std::vector<double> m_Data;
};

class Matrix {
public:
    Matrix(int rows, int columns);   // sizes below 1 become 1; all elements 0

    int Rows() const { return m_nRows; }
    int Columns() const { return m_nColumns; }
    // Row and column must lie inside the matrix; At() of an outside cell reaches [0][0].
    double& At(int row, int column);
    double At(int row, int column) const;

    Matrix Transpose() const;
    // Zeroes every element and sets the diagonal, as far as both sizes reach, to 1.
    Matrix MakeIdentity();

private:
    int m_nRows = 1;
    int m_nColumns = 1;
    std::vector<double> m_Data;   // row-major
};

// An n x n rotation in the plane of two indexes; the identity with both indexes 0 when built.
class GivensRotation {
public:
    explicit GivensRotation(int n);

    // i = a when a < columns, else 0; j = b when b < rows, else 0.
    void SetPlane(int a, int b);
    // M[j][j] = c, M[j][i] = -s, M[i][j] = s, M[i][i] = c.
    void Set(double c, double s);
    GivensRotation Transposed() const;

    const Matrix& GetMatrix() const { return m_Matrix; }
    int I() const { return m_nI; }
    int J() const { return m_nJ; }

private:
    Matrix m_Matrix;
    int m_nI = 0;
    int m_nJ = 0;
};

Matrix Multiply(const Matrix& a, const Matrix& b);
Vector Multiply(const Matrix& a, const Vector& v);
double Dot(const Vector& u, const Vector& v);

// x with R x = b for an upper triangular n x n R (n = b.Size()).
Vector BackSubstitute(const Matrix& r, const Vector& b);
// x solving A x = b for a square A, by Givens QR decomposition.
Vector GivensSolve(const Matrix& a, const Vector& b);

// The m coefficients c0 .. c(m-1) of the least-squares polynomial sum c_k x^k through the
// points (X[j], Y[j]), from the normal equations. The fit is done on the x values as given:
// callers with large x (seconds since 1970) shift them first, see PolyFitTrend.
Vector PolyFit(const Vector& x, const Vector& y, int m);
// The n coefficients of the polynomial of degree n - 1 through n points.
Vector PolyInterpolate(const Vector& x, const Vector& y);
// sum c_k x^k over the coefficients of c.
double PolyEval(const Vector& c, double x);

// A polynomial fitted in the shifted and scaled variable u = (x - origin) / scale, so that a
// fit over x near 1.7e9 (date-time charts) is as well conditioned as one near 0. Evaluate it
// only through Eval, which applies the same shift.
struct PolyTrend {
    Vector coefficients;
    double origin = 0;
    double scale = 1;
    bool valid = false;   // false: too few points, or the fit gave non-finite coefficients

    double Eval(double x) const;
};

// Fits m coefficients to the points with origin = the first x and scale = the x span:
// PolyInterpolate when there are exactly m points, PolyFit otherwise. m is capped at the
// number of distinct x values (an underdetermined fit would only show rounding noise).
// Result invalid for no points, m < 1 or a non-finite solution.
PolyTrend PolyFitTrend(const std::vector<double>& x, const std::vector<double>& y, int m);
